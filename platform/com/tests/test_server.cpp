// A small in-process server for the COM layer's tests: one class with a dispatch
// interface, its class factory, and the four module exports.
#include <atomic>
#include <new>
#include <stdexcept>

#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/inproc_server.h"
#include "platform/com/tests/test_server.h"

namespace {

std::atomic<int> g_objects{0};  // live objects, the factory included
std::atomic<int> g_locks{0};

class Calculator final : public tovek::RefCountedObject<IDispatch, IID_IDispatch> {
 public:
  Calculator() { ++g_objects; }
  ~Calculator() override { --g_objects; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Members().GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return Members().Invoke(*this, id, riid, flags, params, result, exception, argError);
  }

 private:
  static HRESULT SetI4(VARIANT* result, LONG value) {
    if (result != nullptr) {
      result->vt = VT_I4;
      result->lVal = value;
    }
    return S_OK;
  }

  using Table = tovek::DispatchTable<Calculator>;
  static const Table& Members() {
    static const Table table = {
        Table::Method("Add", comtest::kAdd,
                      [](Calculator&, LONG a, LONG b, VARIANT* r) { return SetI4(r, a + b); }),
        Table::Method("Divide", comtest::kDivide,
                      [](Calculator&, LONG a, LONG b, LONG* quotient, LONG* remainder, VARIANT* r) {
                        if (b != 0) {
                          *quotient = a / b;
                          *remainder = a % b;
                        }
                        if (r != nullptr) {
                          r->vt = VT_BOOL;
                          r->boolVal = b != 0 ? VARIANT_TRUE : VARIANT_FALSE;
                        }
                        return S_OK;
                      }),
        Table::Method<&Calculator::Greet>("Greet", comtest::kGreet),
        Table::Method("Notify", comtest::kNotify,
                      [](Calculator&, IDispatch* sink, LONG code) {
                        return tovek::InvokeByName(sink, "SOStatusUpdate", {tovek::ArgI4(code)});
                      }),
        Table::Get("Value", comtest::kValue, [](Calculator& c, VARIANT* r) { return SetI4(r, c.value_); }),
        Table::Put("Value", comtest::kValue,
                   [](Calculator& c, LONG v) {
                     c.value_ = v;
                     return S_OK;
                   }),
        Table::Method("IsSet", comtest::kFlag,
                      [](Calculator&, bool flag, VARIANT* r) {
                        if (r != nullptr) {
                          r->vt = VT_BOOL;
                          r->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
                        }
                        return S_OK;
                      }),
        Table::Method("Negate", comtest::kNegate,
                      [](Calculator&, LONG a, LONG* negated) {
                        *negated = -a;
                        return S_OK;
                      }),
        Table::Method("Exhaust", comtest::kExhaust,
                      [](Calculator&, LONG) -> HRESULT { throw std::bad_alloc(); }),
        Table::Method("Break", comtest::kBreak,
                      [](Calculator&) -> HRESULT { throw std::runtime_error("broken on purpose"); }),
    };
    return table;
  }

  // text := "Hello, " + name + text
  HRESULT Greet(BSTR name, BSTR* text) {
    std::string greeting = "Hello, " + tovek::Utf8FromBstr(name) + tovek::Utf8FromBstr(*text);
    *text = tovek::BstrFromUtf8(greeting);
    return S_OK;
  }

  LONG value_ = 0;
};

class Factory final : public tovek::RefCountedObject<IClassFactory, IID_IClassFactory> {
 public:
  Factory() { ++g_objects; }
  ~Factory() override { --g_objects; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return tovek::ExceptionBarrier([&] {
      auto* calculator = new Calculator;
      const HRESULT hr = calculator->QueryInterface(riid, object);
      calculator->Release();
      return hr;
    });
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
    } else {
      --g_locks;
    }
    return S_OK;
  }
};

}  // namespace

TOVEK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(clsid == comtest::kCalculatorClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
  });
}

TOVEK_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

TOVEK_EXPORT HRESULT DllRegisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    const std::string clsid = tovek::GuidToString(comtest::kCalculatorClsid);
    const std::string progId = comtest::kCalculatorProgId;
    const std::string module = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    const bool ok = !tovek::WriteClassesRootValues({{progId, "", "Calculator test class"},
                                                    {progId + "\\CLSID", "", clsid},
                                                    {"CLSID\\" + clsid, "", "Calculator test class"},
                                                    {"CLSID\\" + clsid + "\\InprocServer32", "", module}});
    return ok ? S_OK : SELFREG_E_CLASS;
  });
}

TOVEK_EXPORT HRESULT DllUnregisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    return tovek::DeleteClassesRootKeys(
        {comtest::kCalculatorProgId, "CLSID\\" + tovek::GuidToString(comtest::kCalculatorClsid)});
  });
}
