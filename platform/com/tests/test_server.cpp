// A small in-process server for the COM layer's tests: one class with a dispatch
// interface, its class factory, and the four module exports.
#include <atomic>
#include <new>
#include <stdexcept>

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
    return Members().GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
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
