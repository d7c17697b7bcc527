// The in-process server: class factory, unload check and self-registration.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/inproc_server.h"
#include "service_object/core/iposprinter_so.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {
namespace {

SingleClassFactory<POSPrinterSO> g_factory{g_module};

constexpr char kClassName[] = "POSPrinterSO Class";
constexpr char kTypeLibraryHelp[] = "TOVEKPTR 1.0 Type Library";
constexpr char kTypeLibraryName[] = "TOVEKPTRLib";

std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::vector<ClassesRootValue> RegistrationEntries(const std::string& modulePath) {
  const std::string clsid = GuidToString(CLSID_POSPrinterSO);
  const std::string libid = GuidToString(LIBID_TOVEKPTRLib);
  const std::string classKey = "CLSID\\" + clsid;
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
  return {kPOSPrinterSOProgIdVersioned,
          kPOSPrinterSOProgId,
          "CLSID\\" + GuidToString(CLSID_POSPrinterSO),
          "TypeLib\\" + GuidToString(LIBID_TOVEKPTRLib),
          "Interface\\" + GuidToString(IID_IPOSPrinterSO),
          "Interface\\" + GuidToString(DIID__IPOSPrinterSOEvents)};
}

}  // namespace
}  // namespace tovek::so

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    using namespace tovek::so;
    const std::string modulePath = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (modulePath.empty()) return SELFREG_E_CLASS;
    const tovek::ClassesRootValue* failed = tovek::WriteClassesRootValues(RegistrationEntries(modulePath));
    if (failed == nullptr) return S_OK;
    return failed->key.starts_with("TypeLib") || failed->key.starts_with("Interface") ? SELFREG_E_TYPELIB
                                                                                      : SELFREG_E_CLASS;
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return tovek::ExceptionBarrier(
      [&]() -> HRESULT { return tovek::DeleteClassesRootKeys(tovek::so::RegistrationRoots()); });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    return tovek::GetClassObjectOf(clsid, CLSID_POSPrinterSO, tovek::so::g_factory, riid, object);
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return tovek::ExceptionBarrier([&]() -> HRESULT { return tovek::so::g_module.CanUnloadNow(); });
}
