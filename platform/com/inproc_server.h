// What every in-process server module needs: its usage count for
// DllCanUnloadNow, the class factory of its class, DllGetClassObject's lookup,
// and its self-registration under HKEY_CLASSES_ROOT.
//
// Header only on purpose: each module keeps its own count, which a function in
// the shared COM library could not do.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/exception_barrier.h"
#include "platform/registry/registry.h"

// An entry point of a module: C linkage, visible in a -fvisibility=hidden
// build; on Windows the module's .def file exports it.
#if defined(_WIN32)
#define TOVEK_EXPORT extern "C"
#else
#define TOVEK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace tovek {

// Live objects and server locks of one module.
class ModuleUsage {
 public:
  void AddRef() { ++count_; }
  void Release() { --count_; }
  bool InUse() const { return count_.load() > 0; }
  HRESULT CanUnloadNow() const { return InUse() ? S_FALSE : S_OK; }

 private:
  std::atomic<long> count_{0};
};

// The factory of a class whose objects are made with `new Object()` and hold a
// reference of their own. The factory is a static object: references to it do
// not keep the module loaded; LockServer does.
template <class Object>
class SingleClassFactory final : public OwnedObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit SingleClassFactory(ModuleUsage& usage) : usage_(usage) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return ExceptionBarrier([&] {
      Object* created = new Object();
      const HRESULT hr = created->QueryInterface(riid, object);
      created->Release();
      return hr;
    });
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) usage_.AddRef();
    else usage_.Release();
    return S_OK;
  }

 private:
  ModuleUsage& usage_;
};

// DllGetClassObject of a module that serves one class.
inline HRESULT GetClassObjectOf(REFCLSID requested, REFCLSID served, IClassFactory& factory, REFIID riid,
                                void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(requested == served)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, object);
}

// One text value to write below HKEY_CLASSES_ROOT ("" name = the key's default value).
struct ClassesRootValue {
  std::string key;
  std::string name;
  std::string value;
};

// The first value WriteClassesRootValues could not write, and why.
struct UnwrittenValue {
  const ClassesRootValue* value;
  Error error;  // the registry's failure
};

// Writes the values in order; stops at the first that cannot be written.
inline std::optional<UnwrittenValue> WriteClassesRootValues(const std::vector<ClassesRootValue>& values) {
  for (const ClassesRootValue& v : values) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, v.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                              &key, nullptr);
    if (rc != ERROR_SUCCESS) return UnwrittenValue{&v, RegistryError(rc)};
    rc = RegSetValueExA(key, v.name.empty() ? nullptr : v.name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(v.value.c_str()), static_cast<DWORD>(v.value.size() + 1));
    std::optional<UnwrittenValue> unwritten;
    if (rc != ERROR_SUCCESS) unwritten = UnwrittenValue{&v, RegistryError(rc)};  // before the close succeeds
    RegCloseKey(key);
    if (unwritten) return unwritten;
  }
  return std::nullopt;
}

// Removes each key with everything below it; a key that is not there is fine.
inline HRESULT DeleteClassesRootKeys(const std::vector<std::string>& keys) {
  HRESULT hr = S_OK;
  for (const std::string& key : keys) {
    const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
  }
  return hr;
}

}  // namespace tovek
