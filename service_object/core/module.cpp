// The in-process server: class factory, unload check and self-registration.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/inproc_server.h"
#include "platform/com/type_library.h"
#include "service_object/core/iposprinter_so.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {
namespace {

// Works with g_module, the same usage object that the printer objects count themselves in. It is
// defined in another translation unit, and the language does not fix the order in which the two
// are initialized.
SingleClassFactory<POSPrinterSO> g_factory{g_module};

constexpr char kClassName[] = "POSPrinterSO Class";

// Covers the ProgIDs and the class only. The library's and interfaces' keys are left to
// RegisterTypeLibrary, which works from Library().
std::vector<ClassesRootValue> RegistrationEntries(const std::string& modulePath) {
  const std::string clsid = GuidToString(CLSID_POSPrinterSO);
  const std::string classKey = "CLSID\\" + clsid;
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
      {classKey + "\\TypeLib", "", GuidToString(LIBID_TOVEKPTRLib)},
  };
}

// The type library the module carries, and its two interfaces.
TypeLibrary Library() {
  // Registration and unregistration both take this description, so a changed version or interface
  // list reaches both. The numbers 1 and 0 are the major and minor version and belong with the
  // "1.0" in the help text.
  return {LIBID_TOVEKPTRLib, 1, 0, "TOVEKPTR 1.0 Type Library", "TOVEKPTRLib",
          {{IID_IPOSPrinterSO, "IPOSPrinterSO"}, {DIID__IPOSPrinterSOEvents, "_IPOSPrinterSOEvents"}}};
}

// Keys that unregistration removes whole (the CLSID root stays).
std::vector<std::string> RegistrationRoots() {
  // The keys in RegistrationEntries all lie at or below these three; a new key elsewhere needs its
  // root added here.
  return {kPOSPrinterSOProgIdVersioned, kPOSPrinterSOProgId, "CLSID\\" + GuidToString(CLSID_POSPrinterSO)};
}

}  // namespace
}  // namespace tovek::so

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    using namespace tovek::so;
    const std::string modulePath = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (modulePath.empty()) return SELFREG_E_CLASS;
    // A result that tests true means failure. The type library is then not registered, and values
    // already written are not taken back here.
    if (tovek::WriteClassesRootValues(RegistrationEntries(modulePath))) return SELFREG_E_CLASS;
    return tovek::RegisterTypeLibrary(Library(), modulePath);
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    // Both removals run before either result is looked at, so a failure with the classes does not
    // leave the library registered. When both fail, the caller gets the class error.
    const HRESULT classes = tovek::DeleteClassesRootKeys(tovek::so::RegistrationRoots());
    const HRESULT library = tovek::UnregisterTypeLibrary(tovek::so::Library());
    return FAILED(classes) ? classes : library;
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    // The requested CLSID is compared with the only one served here, and the static factory
    // answers for it.
    return tovek::GetClassObjectOf(clsid, CLSID_POSPrinterSO, tovek::so::g_factory, riid, object);
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // The answer depends on g_module, which counts each printer object from its constructor to its
  // destructor.
  return tovek::ExceptionBarrier([&]() -> HRESULT { return tovek::so::g_module.CanUnloadNow(); });
}
