// A module that registers a class but exports no DllGetClassObject (nor
// DllUnregisterServer), for the loader's and tovek-regsvr's error paths.
#include "platform/com/tests/test_server.h"
#include "platform/registry/registry.h"

extern "C" HRESULT DllRegisterServer() {
  std::string key = "CLSID\\" + tovek::GuidToString(comtest::kNoExportClsid) + "\\InprocServer32";
  std::string path = tovek::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  LONG rc = RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}
