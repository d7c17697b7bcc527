// The COM library: per-thread initialisation, ProgID and class lookup in the
// registry, the process-wide table of in-process server modules and the
// process-wide table of registered class objects.
#include <dlfcn.h>
#include <unistd.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/reg_key.h"

namespace {

thread_local int t_initCount = 0;
// The failure of this thread's last COM library call that failed, with its HRESULT.
struct LastFailure {
  HRESULT hr;
  tovek::Error error;
};
thread_local std::optional<LastFailure> t_lastFailure;

HRESULT Fail(HRESULT hr, tovek::Error error) {
  t_lastFailure = LastFailure{hr, std::move(error)};
  return hr;
}

HRESULT Fail(HRESULT hr, std::string reason) { return Fail(hr, tovek::Error{{}, {}, std::move(reason)}); }

HRESULT Succeed() {
  t_lastFailure.reset();
  return S_OK;
}

struct Module {
  std::string path;  // as the registry names it
  void* handle;
  DllGetClassObjectFn getClassObject;
  DllCanUnloadNowFn canUnloadNow;  // null: the module stays loaded
};

// One table per process: this library is shared, so a module loaded by another
// module still finds the same table.
std::recursive_mutex& TableLock() {
  static std::recursive_mutex lock;
  return lock;
}
std::vector<Module>& Table() {
  static std::vector<Module> table;
  return table;
}

// A class object registered by CoRegisterClassObject.
struct ClassRegistration {
  DWORD cookie;
  CLSID clsid;
  DWORD contexts;  // the contexts it answers
  bool singleUse;
  bool used;       // a single-use registration that was handed out
  IUnknown* object;  // one reference, held by the table
};

std::mutex& ClassTableLock() {
  static std::mutex lock;
  return lock;
}
std::vector<ClassRegistration>& ClassTable() {
  static std::vector<ClassRegistration> table;
  return table;
}
DWORD g_nextCookie = 1;  // guarded by ClassTableLock

constexpr DWORD kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// A reference to the registered class object for clsid that answers one of the
// requested contexts, or nullptr.
IUnknown* FindRegisteredClass(REFCLSID clsid, DWORD context) {
  std::lock_guard<std::mutex> guard(ClassTableLock());
  for (ClassRegistration& r : ClassTable()) {
    if (!(r.clsid == clsid) || r.used || (r.contexts & context) == 0) continue;
    if (r.singleUse) r.used = true;
    r.object->AddRef();
    return r.object;
  }
  return nullptr;
}

enum class ReadResult { kOk, kMissing, kFailed };

// Reads the default value of HKEY_CLASSES_ROOT\<subKey> as text; *error
// says why it could not be read.
ReadResult ReadDefaultValue(const std::string& subKey, std::string* value, tovek::Error* error) {
  tovek::RegKey key;
  LONG rc = key.Open(HKEY_CLASSES_ROOT, subKey, KEY_READ);
  if (rc == ERROR_SUCCESS) rc = key.ReadString(nullptr, value);
  if (rc == ERROR_SUCCESS) return ReadResult::kOk;
  if (rc == ERROR_FILE_NOT_FOUND) return ReadResult::kMissing;
  *error = tovek::RegistryError(rc);
  return ReadResult::kFailed;
}

// What could not be read, and the registry's reason.
tovek::Error Unreadable(std::string what, const tovek::Error& registry) {
  return tovek::Error{{}, std::move(what), registry.Text()};
}

// Finds or loads the module at path; the table lock is held.
HRESULT LoadModule(const std::string& path, const std::string& clsidText, Module** module) {
  for (Module& m : Table()) {
    if (m.path == path) {
      *module = &m;
      return S_OK;
    }
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Fail(
        CO_E_DLLNOTFOUND,
        tovek::Error{{}, "cannot load " + path + " for class " + clsidText, why != nullptr ? why : "unknown error"});
  }
  // The same file under another name: keep one entry and one reference.
  for (Module& m : Table()) {
    if (m.handle == handle) {
      dlclose(handle);
      *module = &m;
      return S_OK;
    }
  }
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    dlclose(handle);
    return Fail(CO_E_ERRORINDLL, path + " does not export DllGetClassObject (class " + clsidText + ")");
  }
  auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  Table().push_back({path, handle, getClassObject, canUnloadNow});
  *module = &Table().back();
  return S_OK;
}

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return Fail(E_INVALIDARG, "CLSIDFromProgID: no ProgID or no result");
  std::string name = tovek::Utf8FromU16(progId);
  if (name.empty() || name.find('\\') != std::string::npos) {
    return Fail(CO_E_CLASSSTRING, "\"" + name + "\" is not a valid ProgID");
  }
  std::string text;
  tovek::Error error;
  switch (ReadDefaultValue(name + "\\CLSID", &text, &error)) {
    case ReadResult::kMissing:
      return Fail(CO_E_CLASSSTRING,
                  "ProgID \"" + name + "\" is not registered (no HKEY_CLASSES_ROOT\\" + name + "\\CLSID)");
    case ReadResult::kFailed:
      return Fail(REGDB_E_READREGDB, Unreadable("cannot read the CLSID of ProgID \"" + name + "\"", error));
    case ReadResult::kOk:
      break;
  }
  if (!tovek::GuidFromString(text, clsid)) {
    return Fail(CO_E_CLASSSTRING, "ProgID \"" + name + "\" has a malformed CLSID \"" + text + "\"");
  }
  return Succeed();
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return Fail(E_INVALIDARG, "CLSIDFromString: no text or no result");
  if (text[0] == u'{') {
    std::string utf8 = tovek::Utf8FromU16(text);
    if (!tovek::GuidFromString(utf8, clsid)) return Fail(CO_E_CLASSSTRING, "\"" + utf8 + "\" is not a valid CLSID");
    return Succeed();
  }
  return CLSIDFromProgID(text, clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID riid, void** object) {
  if (object == nullptr) return Fail(E_POINTER, "CoGetClassObject: no result pointer");
  *object = nullptr;
  std::string clsidText = tovek::GuidToString(clsid);
  if (t_initCount == 0) return Fail(CO_E_NOTINITIALIZED, "CoInitialize has not been called on this thread");
  if (IUnknown* registered = FindRegisteredClass(clsid, context)) {
    HRESULT hr = registered->QueryInterface(riid, object);
    registered->Release();
    if (FAILED(hr)) {
      *object = nullptr;
      return Fail(hr, "the class object registered for " + clsidText + " does not give the interface asked for: " +
                          tovek::HresultText(hr));
    }
    return Succeed();
  }
  if ((context & CLSCTX_INPROC_SERVER) == 0) {
    return Fail(REGDB_E_CLASSNOTREG, "class " + clsidText +
                                         ": no class object is registered in this process, and starting a local "
                                         "server in another process is not available");
  }
  std::string key = "CLSID\\" + clsidText + "\\InprocServer32";
  std::string path;
  tovek::Error error;
  switch (ReadDefaultValue(key, &path, &error)) {
    case ReadResult::kMissing:
      return Fail(REGDB_E_CLASSNOTREG,
                  "class " + clsidText + " is not registered (no HKEY_CLASSES_ROOT\\" + key + ")");
    case ReadResult::kFailed:
      return Fail(REGDB_E_READREGDB, Unreadable("cannot read HKEY_CLASSES_ROOT\\" + key, error));
    case ReadResult::kOk:
      break;
  }
  if (path.empty()) {
    return Fail(REGDB_E_CLASSNOTREG, "class " + clsidText + " has an empty InprocServer32 path");
  }
  std::lock_guard<std::recursive_mutex> guard(TableLock());
  Module* module = nullptr;
  HRESULT hr = LoadModule(path, clsidText, &module);
  if (FAILED(hr)) return hr;
  DllGetClassObjectFn getClassObject = module->getClassObject;
  hr = getClassObject(clsid, riid, object);
  if (FAILED(hr)) {
    *object = nullptr;
    return Fail(hr, "DllGetClassObject of " + path + " failed for class " + clsidText + ": " + tovek::HresultText(hr));
  }
  if (*object == nullptr) {
    return Fail(E_UNEXPECTED, "DllGetClassObject of " + path + " gave no object for class " + clsidText);
  }
  t_lastFailure.reset();
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (object == nullptr) return Fail(E_POINTER, "CoCreateInstance: no result pointer");
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, object);
  factory->Release();
  if (FAILED(hr)) {
    *object = nullptr;
    return Fail(hr, "class " + tovek::GuidToString(clsid) + " could not create an instance: " + tovek::HresultText(hr));
  }
  t_lastFailure.reset();
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::recursive_mutex> guard(TableLock());
  std::vector<Module>& table = Table();
  for (size_t i = 0; i < table.size();) {
    if (table[i].canUnloadNow != nullptr && table[i].canUnloadNow() == S_OK) {
      void* handle = table[i].handle;
      table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
      dlclose(handle);
    } else {
      ++i;
    }
  }
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie) {
  if (cookie == nullptr) return Fail(E_INVALIDARG, "CoRegisterClassObject: no cookie slot");
  *cookie = 0;
  const std::string clsidText = tovek::GuidToString(clsid);
  if (object == nullptr) return Fail(E_INVALIDARG, "CoRegisterClassObject: no class object for " + clsidText);
  if ((context & kServerContexts) == 0) {
    return Fail(E_INVALIDARG, "CoRegisterClassObject: " + clsidText + " is registered for no server context");
  }
  if (flags != REGCLS_SINGLEUSE && flags != REGCLS_MULTIPLEUSE && flags != REGCLS_MULTI_SEPARATE) {
    return Fail(E_INVALIDARG, "CoRegisterClassObject: unknown use " + std::to_string(flags) + " for " + clsidText);
  }
  if (t_initCount == 0) return Fail(CO_E_NOTINITIALIZED, "CoInitialize has not been called on this thread");
  DWORD contexts = context & kServerContexts;
  // A class of a local server serves the server's own process as well.
  if (flags == REGCLS_MULTIPLEUSE && (contexts & CLSCTX_LOCAL_SERVER) != 0) contexts |= CLSCTX_INPROC_SERVER;
  std::lock_guard<std::mutex> guard(ClassTableLock());
  for (const ClassRegistration& r : ClassTable()) {
    if (r.clsid == clsid && !r.used && (r.contexts & contexts) != 0) {
      return Fail(CO_E_OBJISREG, "a class object for " + clsidText + " is registered already (cookie " +
                                     std::to_string(r.cookie) + ")");
    }
  }
  object->AddRef();
  ClassTable().push_back({g_nextCookie, clsid, contexts, flags == REGCLS_SINGLEUSE, false, object});
  *cookie = g_nextCookie++;
  return Succeed();
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(ClassTableLock());
    std::vector<ClassRegistration>& table = ClassTable();
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].cookie == cookie) {
        object = table[i].object;
        table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (object == nullptr) {
    return Fail(CO_E_OBJNOTREG, "no class object is registered with cookie " + std::to_string(cookie));
  }
  // Released outside the lock: the object's destructor may register or revoke.
  object->Release();
  return Succeed();
}

namespace tovek {

Error ComError(HRESULT hr) {
  if (t_lastFailure && t_lastFailure->hr == hr) return t_lastFailure->error;
  return Error{{}, {}, HresultText(hr)};
}

std::string ModulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

size_t LoadedModuleCount() {
  std::lock_guard<std::recursive_mutex> guard(TableLock());
  return Table().size();
}

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return std::string(path, static_cast<size_t>(n));
}

Result<void*> ServerExport(REFCLSID clsid, const char* name) {
  const Result<std::string> registered = RegisteredServerPath(clsid);
  if (!registered) return registered.error();
  const std::string& path = *registered;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return Error{{}, "cannot load " + path, why != nullptr ? why : "unknown error"};
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    dlclose(module);
    return Error{{}, {}, path + " does not export " + name};
  }
  return symbol;  // the module stays loaded for the rest of the run
}

}  // namespace tovek
