// The control object's in-process server: class factory, unload check and
// self-registration under HKEY_CLASSES_ROOT.
#include <string>
#include <vector>

#include "opos_control/opos_control.h"
#include "opos_control/pos_printer_control.h"
#include "platform/com/inproc_server.h"
#include "platform/com/type_library.h"

namespace tovek::opos_control {
namespace {

// Exports the four entry points through which COM registers, loads and unloads the control's DLL.
// Registration writes the class keys and then the type library; unregistration removes both, and
// ClassKey() and Library() give the two sides the same identifiers. DllGetClassObject answers from
// the one static factory, and g_module, which the factory and the controls share, decides whether
// the DLL may go. The exports run inside ExceptionBarrier, because a C++ exception must not pass
// into COM's calling code.
SingleClassFactory<POSPrinterControl> g_factory{g_module};

constexpr char kClassName[] = "OPOS POSPrinter Control";

std::string ClassKey() { return "CLSID\\" + GuidToString(CLSID_OPOSPOSPrinter); }

// The type library the module carries: the control's dispinterface and that
// of its events.
TypeLibrary Library() {
  return {LIBID_OPOSPOSPrinterLib, 1, 0, "OPOS POSPrinter Control 1.0 Type Library", "OPOSPOSPrinterLib",
          {{DIID_IOPOSPOSPrinter, "IOPOSPOSPrinter"}, {DIID__IOPOSPOSPrinterEvents, "_IOPOSPOSPrinterEvents"}}};
}

}  // namespace
}  // namespace tovek::opos_control

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    using namespace tovek::opos_control;
    // The address of a function in this DLL identifies the DLL, so InprocServer32 gets its own
    // path and not that of the program that loaded it, such as regsvr32.
    const std::string modulePath = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (modulePath.empty()) return SELFREG_E_CLASS;
    const std::string clsid = tovek::GuidToString(CLSID_OPOSPOSPrinter);
    const bool ok = !tovek::WriteClassesRootValues({
                        {kOposPOSPrinterProgId, "", kClassName},
                        {std::string(kOposPOSPrinterProgId) + "\\CLSID", "", clsid},
                        {ClassKey(), "", kClassName},
                        {ClassKey() + "\\ProgID", "", kOposPOSPrinterProgId},
                        {ClassKey() + "\\InprocServer32", "", modulePath},
                        {ClassKey() + "\\InprocServer32", "ThreadingModel", "Apartment"},
                        {ClassKey() + "\\TypeLib", "", tovek::GuidToString(LIBID_OPOSPOSPrinterLib)},
                    });
    if (!ok) return SELFREG_E_CLASS;
    return tovek::RegisterTypeLibrary(Library(), modulePath);
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    using namespace tovek::opos_control;
    const HRESULT classes = tovek::DeleteClassesRootKeys({kOposPOSPrinterProgId, ClassKey()});
    // Both removals run before either result is looked at, so a failure on the class keys does not
    // stop the type library from being removed. If both fail, the class keys' error is the one
    // returned.
    const HRESULT library = tovek::UnregisterTypeLibrary(Library());
    return FAILED(classes) ? classes : library;
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return tovek::ExceptionBarrier([&]() -> HRESULT {
    using namespace tovek::opos_control;
    return tovek::GetClassObjectOf(clsid, CLSID_OPOSPOSPrinter, g_factory, riid, object);
  });
}

TOVEK_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return tovek::ExceptionBarrier([&]() -> HRESULT { return tovek::opos_control::g_module.CanUnloadNow(); });
}
