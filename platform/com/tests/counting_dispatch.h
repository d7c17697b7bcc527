// A dispatch object for tests that counts its references and records the
// "SOStatusUpdate" calls it receives.
#pragma once

#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"

namespace comtest {

// It lives on the test's stack.
class CountingDispatch final : public tovek::OwnedObject<IDispatch, IID_IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Table().GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* e,
                 UINT* argError) override {
    return Table().Invoke(*this, id, riid, flags, params, result, e, argError);
  }

  std::vector<LONG> statusUpdates;

 private:
  using Members = tovek::DispatchTable<CountingDispatch>;
  static const Members& Table() {
    static const Members table = {
        Members::Method("SOStatusUpdate", 7,
                        [](CountingDispatch& self, LONG status) {
                          self.statusUpdates.push_back(status);
                          return S_OK;
                        }),
    };
    return table;
  }
};

}  // namespace comtest
