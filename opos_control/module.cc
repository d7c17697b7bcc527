// The control object's in-process server: class factory, unload check and
// self-registration under HKEY_CLASSES_ROOT.
#include <string>
#include <vector>

#include "opos_control/opos_control.h"
#include "opos_control/pos_printer_control.h"
#include "platform/registry/registry.h"

#define TOVEK_EXPORT extern "C" __attribute__((visibility("default")))

namespace tovek::opos_control {
namespace {

class ControlFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static: references to it do not keep the module loaded;
  // LockServer does.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* control = new POSPrinterControl();
    HRESULT hr = control->QueryInterface(riid, object);
    control->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      ModuleAddRef();
    } else {
      ModuleRelease();
    }
    return S_OK;
  }
};

ControlFactory gFactory;

constexpr char kClassName[] = "OPOS POSPrinter Control";

struct RegistryEntry {
  std::string key;   // below HKEY_CLASSES_ROOT
  std::string name;  // "" = the default value
  std::string value;
};

bool WriteEntry(const RegistryEntry& e) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, e.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG rc = RegSetValueExA(key, e.name.empty() ? nullptr : e.name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(e.value.c_str()), static_cast<DWORD>(e.value.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

std::string ClassKey() { return "CLSID\\" + GuidToString(CLSID_OPOSPOSPrinter); }

}  // namespace
}  // namespace tovek::opos_control

TOVEK_EXPORT HRESULT DllRegisterServer() {
  using namespace tovek::opos_control;
  const std::string modulePath = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (modulePath.empty()) return SELFREG_E_CLASS;
  const std::string clsid = tovek::GuidToString(CLSID_OPOSPOSPrinter);
  const std::vector<RegistryEntry> entries = {
      {kOposPOSPrinterProgId, "", kClassName},
      {std::string(kOposPOSPrinterProgId) + "\\CLSID", "", clsid},
      {ClassKey(), "", kClassName},
      {ClassKey() + "\\ProgID", "", kOposPOSPrinterProgId},
      {ClassKey() + "\\InprocServer32", "", modulePath},
      {ClassKey() + "\\InprocServer32", "ThreadingModel", "Apartment"},
  };
  for (const RegistryEntry& e : entries) {
    if (!WriteEntry(e)) return SELFREG_E_CLASS;
  }
  return S_OK;
}

TOVEK_EXPORT HRESULT DllUnregisterServer() {
  using namespace tovek::opos_control;
  HRESULT hr = S_OK;
  for (const std::string& root : {std::string(kOposPOSPrinterProgId), ClassKey()}) {
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, root.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
  }
  return hr;
}

TOVEK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLSID_OPOSPOSPrinter)) return CLASS_E_CLASSNOTAVAILABLE;
  return tovek::opos_control::gFactory.QueryInterface(riid, object);
}

TOVEK_EXPORT HRESULT DllCanUnloadNow() { return tovek::opos_control::ModuleInUse() ? S_FALSE : S_OK; }
