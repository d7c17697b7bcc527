// The in-process server: class factory, unload check and self-registration.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "service_object/core/iposprinter_so.h"
#include "service_object/core/pos_printer_so.h"

// C linkage keeps the plain names by which a COM loader looks the entry points up, and default
// visibility exports them even when the module is built with hidden symbols.
#define TOVEK_EXPORT extern "C" __attribute__((visibility("default")))

namespace tovek::so {
namespace {

// Holds no data, so the one static instance can serve all callers at once and is never deleted
// through its interface.
class POSPrinterSOFactory final : public IClassFactory {
 public:
  // Answers for IUnknown and IClassFactory only. For another interface the out pointer is set to
  // null along with E_NOINTERFACE, as COM requires.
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
  // The factory is static; references to it do not keep the module loaded,
  // LockServer does.
  ULONG AddRef() override { return 2; }
  // The fixed counts never reach 0, so no caller is told that the factory is gone.
  ULONG Release() override { return 1; }

  // Gives the caller a new object through the interface asked for. Each call makes a separate
  // object.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused, since the object has no way to delegate its IUnknown to an outer
    // one.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    POSPrinterSO* so = new POSPrinterSO();
    HRESULT hr = so->QueryInterface(riid, object);
    // Gives up the reference held since construction. After a successful QueryInterface the
    // caller's reference keeps the object alive; after a failed one this is the last reference and
    // the object is destroyed, so the error path needs no cleanup of its own.
    so->Release();
    return hr;
  }
  // Locks go into the module's usage count, which DllCanUnloadNow asks about. Each call with TRUE
  // needs one with FALSE, or the module stays in use.
  HRESULT LockServer(BOOL lock) override {
    if (lock) ModuleAddRef();
    else ModuleRelease();
    return S_OK;
  }
};

POSPrinterSOFactory g_factory;

constexpr char kClassName[] = "POSPrinterSO Class";
constexpr char kTypeLibraryHelp[] = "TOVEKPTR 1.0 Type Library";
constexpr char kTypeLibraryName[] = "TOVEKPTRLib";

// One value to write: key below HKEY_CLASSES_ROOT, value name ("" = default), text.
struct RegistryEntry {
  std::string key;
  std::string name;
  std::string value;
};

// Takes what stands before the last slash: "/opt/pos/so.so" gives "/opt/pos", and a bare "so.so"
// gives ".".
std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Lists the values in the order they are written. The two ProgIDs point to the CLSID and the CLSID
// points back to them, so lookups work from either side; modulePath under InprocServer32 is what a
// client loads.
std::vector<RegistryEntry> RegistrationEntries(const std::string& modulePath) {
  const std::string clsid = GuidToString(CLSID_POSPrinterSO);
  const std::string libid = GuidToString(LIBID_TOVEKPTRLib);
  const std::string classKey = "CLSID\\" + clsid;
  // The version in this key must agree with the "Version" values below the two interface keys,
  // which lead from an interface to its library.
  const std::string libKey = "TypeLib\\" + libid + "\\1.0";
  const std::string ifaceKey = "Interface\\" + GuidToString(IID_IPOSPrinterSO);
  const std::string eventsKey = "Interface\\" + GuidToString(DIID__IPOSPrinterSOEvents);
  return {
      {kPOSPrinterSOProgIdVersioned, "", kClassName},
      {std::string(kPOSPrinterSOProgIdVersioned) + "\\CLSID", "", clsid},
      {kPOSPrinterSOProgId, "", kClassName},
      {std::string(kPOSPrinterSOProgId) + "\\CLSID", "", clsid},
      {std::string(kPOSPrinterSOProgId) + "\\CurVer", "", kPOSPrinterSOProgIdVersioned},
      {classKey, "", kClassName},
      {classKey + "\\ProgID", "", kPOSPrinterSOProgIdVersioned},
      {classKey + "\\VersionIndependentProgID", "", kPOSPrinterSOProgId},
      {classKey + "\\Programmable", "", ""},
      {classKey + "\\InprocServer32", "", modulePath},
      {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {classKey + "\\TypeLib", "", libid},
      // The type library that the module carries, and its two interfaces.
      {libKey, "", kTypeLibraryHelp},
      {libKey, "Name", kTypeLibraryName},
      {libKey + "\\0\\linux", "", modulePath},
      {libKey + "\\FLAGS", "", "0"},
      {libKey + "\\HELPDIR", "", Directory(modulePath)},
      {ifaceKey, "", "IPOSPrinterSO"},
      {ifaceKey + "\\TypeLib", "", libid},
      {ifaceKey + "\\TypeLib", "Version", "1.0"},
      {eventsKey, "", "_IPOSPrinterSOEvents"},
      {eventsKey + "\\TypeLib", "", libid},
      {eventsKey + "\\TypeLib", "Version", "1.0"},
  };
}

// Keys that unregistration removes whole (the CLSID and TypeLib roots stay).
std::vector<std::string> RegistrationRoots() {
  // Each key in RegistrationEntries must lie at or below one of these, or unregistration leaves it
  // behind. The library's "1.0" key, for example, goes with its LIBID root.
  return {kPOSPrinterSOProgIdVersioned,
          kPOSPrinterSOProgId,
          "CLSID\\" + GuidToString(CLSID_POSPrinterSO),
          "TypeLib\\" + GuidToString(LIBID_TOVEKPTRLib),
          "Interface\\" + GuidToString(IID_IPOSPrinterSO),
          "Interface\\" + GuidToString(DIID__IPOSPrinterSOEvents)};
}

// Creates the key or opens an existing one, so registering again simply overwrites the values.
bool WriteEntry(const RegistryEntry& e) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, e.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // An empty name becomes null, which addresses the key's default value. The size counts the
  // terminating zero, as REG_SZ data must: "1.0" is written as 4 bytes.
  LONG rc = RegSetValueExA(key, e.name.empty() ? nullptr : e.name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(e.value.c_str()), static_cast<DWORD>(e.value.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Goes on after a root that fails, so one locked key does not keep the others registered. A root
// that is not there counts as removed, which lets unregistration be repeated.
HRESULT Unregister() {
  HRESULT hr = S_OK;
  for (const std::string& root : RegistrationRoots()) {
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, root.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
  }
  return hr;
}

}  // namespace
}  // namespace tovek::so

TOVEK_EXPORT HRESULT DllRegisterServer() {
  using namespace tovek::so;
  // The function's own address identifies the module, so the registered path is that of the file
  // actually loaded.
  const std::string modulePath = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (modulePath.empty()) return SELFREG_E_CLASS;
  // Stops at the first value that cannot be written; the values before it stay in the registry.
  for (const RegistryEntry& e : RegistrationEntries(modulePath)) {
    if (!WriteEntry(e)) {
      // The start of the key chooses the error. The class's own TypeLib subkey starts with
      // "CLSID", so it counts as a class error.
      return e.key.starts_with("TypeLib") || e.key.starts_with("Interface") ? SELFREG_E_TYPELIB : SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

TOVEK_EXPORT HRESULT DllUnregisterServer() { return tovek::so::Unregister(); }

TOVEK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The module serves one class; any other CLSID is turned away before the factory is asked.
  if (!(clsid == CLSID_POSPrinterSO)) return CLASS_E_CLASSNOTAVAILABLE;
  return tovek::so::g_factory.QueryInterface(riid, object);
}

// S_OK permits the host to unload the module, S_FALSE tells it to keep it.
TOVEK_EXPORT HRESULT DllCanUnloadNow() { return tovek::so::ModuleInUse() ? S_FALSE : S_OK; }
