// A small in-process server for the COM layer's tests: one class with a dispatch
// interface, its class factory, and the four module exports.
#include <atomic>

#include "platform/com/dispatch_helpers.h"
#include "platform/com/tests/test_server.h"
#include "platform/registry/registry.h"

namespace {

std::atomic<int> g_objects{0};  // live objects, the factory included
std::atomic<int> g_locks{0};

class Calculator final : public IDispatch {
 public:
  Calculator() { ++g_objects; }
  ~Calculator() { --g_objects; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Table().GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return Table().Invoke(*this, id, riid, flags, params, result, exception, argError);
  }

 private:
  using A = tovek::Arg;
  static HRESULT SetI4(VARIANT* result, LONG value) {
    if (result != nullptr) {
      result->vt = VT_I4;
      result->lVal = value;
    }
    return S_OK;
  }

  static const tovek::DispatchTable<Calculator>& Table() {
    static const tovek::DispatchTable<Calculator> table = {
        {"Add", comtest::kAdd, DISPATCH_METHOD, {A::I4, A::I4},
         [](Calculator&, const tovek::DispArgs& a, VARIANT* r) { return SetI4(r, a.I4(0) + a.I4(1)); }},
        {"Divide", comtest::kDivide, DISPATCH_METHOD, {A::I4, A::I4, A::I4Ref, A::I4Ref},
         [](Calculator&, const tovek::DispArgs& a, VARIANT* r) {
           LONG b = a.I4(1);
           if (b != 0) {
             *a.I4Ref(2) = a.I4(0) / b;
             *a.I4Ref(3) = a.I4(0) % b;
           }
           if (r != nullptr) {
             r->vt = VT_BOOL;
             r->boolVal = b != 0 ? VARIANT_TRUE : VARIANT_FALSE;
           }
           return S_OK;
         }},
        {"Greet", comtest::kGreet, DISPATCH_METHOD, {A::Bstr, A::BstrRef},
         [](Calculator&, const tovek::DispArgs& a, VARIANT*) {
           BSTR* slot = a.BstrRef(1);
           std::string text = "Hello, " + a.Utf8(0) + tovek::Utf8FromBstr(*slot);
           SysFreeString(*slot);
           *slot = tovek::BstrFromUtf8(text);
           return S_OK;
         }},
        {"Notify", comtest::kNotify, DISPATCH_METHOD, {A::Dispatch, A::I4},
         [](Calculator&, const tovek::DispArgs& a, VARIANT*) {
           return tovek::InvokeByName(a.Dispatch(0), "SOStatusUpdate", {tovek::ArgI4(a.I4(1))});
         }},
        {"Value", comtest::kValue, DISPATCH_PROPERTYGET, {},
         [](Calculator& c, const tovek::DispArgs&, VARIANT* r) { return SetI4(r, c.value_); }},
        {"Value", comtest::kValue, DISPATCH_PROPERTYPUT, {A::I4},
         [](Calculator& c, const tovek::DispArgs& a, VARIANT*) {
           c.value_ = a.I4(0);
           return S_OK;
         }},
        {"IsSet", comtest::kFlag, DISPATCH_METHOD, {A::Bool},
         [](Calculator&, const tovek::DispArgs& a, VARIANT* r) {
           if (r != nullptr) {
             r->vt = VT_BOOL;
             r->boolVal = a.Bool(0) ? VARIANT_TRUE : VARIANT_FALSE;
           }
           return S_OK;
         }},
    };
    return table;
  }

  std::atomic<ULONG> refs_{1};
  LONG value_ = 0;
};

class Factory final : public IClassFactory {
 public:
  Factory() { ++g_objects; }
  ~Factory() { --g_objects; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* calculator = new Calculator;
    HRESULT hr = calculator->QueryInterface(riid, object);
    calculator->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
    } else {
      --g_locks;
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

bool SetDefault(const std::string& key, const std::string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG rc = RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(clsid == comtest::kCalculatorClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new Factory;
  HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  std::string clsid = tovek::GuidToString(comtest::kCalculatorClsid);
  std::string progId = comtest::kCalculatorProgId;
  bool ok = SetDefault(progId, "Calculator test class") && SetDefault(progId + "\\CLSID", clsid) &&
            SetDefault("CLSID\\" + clsid, "Calculator test class") &&
            SetDefault("CLSID\\" + clsid + "\\InprocServer32",
                       tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllUnregisterServer() {
  LONG a = RegDeleteTreeA(HKEY_CLASSES_ROOT, comtest::kCalculatorProgId);
  LONG b = RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + tovek::GuidToString(comtest::kCalculatorClsid)).c_str());
  bool ok = (a == ERROR_SUCCESS || a == ERROR_FILE_NOT_FOUND) && (b == ERROR_SUCCESS || b == ERROR_FILE_NOT_FOUND);
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // extern "C"
