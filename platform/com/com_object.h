// RefCountedObject: the IUnknown part of a COM object that lives on the heap.
// It keeps its own reference count (one at creation), deletes the object at
// its last Release and answers QueryInterface for IUnknown and the listed
// interface ids, all of which the object's one interface stands for:
//
//   class Sink final : public tovek::RefCountedObject<IDispatch, IID_IDispatch> { ... };
//   auto* sink = new Sink;   // one reference, the creator's
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace tovek {

template <class Interface, const IID&... Iids>
class RefCountedObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // A destructor may hand the object out again (a call it makes on the
      // way out takes and drops a reference): those must not delete it twice.
      refs_ = 1;
      delete this;
    }
    return left;
  }

 protected:
  RefCountedObject() = default;
  virtual ~RefCountedObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace tovek
