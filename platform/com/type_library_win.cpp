// Type libraries on Windows: each module's embedded TYPELIB resource, loaded,
// registered and unregistered by oleaut32.
#include <windows.h>

#include <oleauto.h>

#include <string>

#include "platform/base/text.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/com/type_library.h"

namespace tovek {

namespace {

HRESULT LoadModuleLibrary(const std::string& modulePath, REGKIND kind, ComPtr<ITypeLib>* library) {
  if (modulePath.empty()) return E_FAIL;
  return LoadTypeLibEx(WideFromUtf8(modulePath).c_str(), kind, library->Put());
}

constexpr SYSKIND kThisSystem = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

}  // namespace

HRESULT RegisterTypeLibrary(const TypeLibrary& library, const std::string& modulePath) {
  ComPtr<ITypeLib> loaded;
  if (FAILED(LoadModuleLibrary(modulePath, REGKIND_NONE, &loaded)) || !loaded) return SELFREG_E_TYPELIB;
  TLIBATTR* attributes = nullptr;
  if (FAILED(loaded->GetLibAttr(&attributes)) || attributes == nullptr) return SELFREG_E_TYPELIB;
  const bool same = attributes->guid == library.libid && attributes->wMajorVerNum == library.major &&
                    attributes->wMinorVerNum == library.minor;
  loaded->ReleaseTLibAttr(attributes);
  if (!same) return SELFREG_E_TYPELIB;
  const std::wstring path = WideFromUtf8(modulePath);
  std::wstring folder = path.substr(0, path.find_last_of(L"\\/") == std::wstring::npos ? 0 : path.find_last_of(L"\\/"));
  return SUCCEEDED(RegisterTypeLib(loaded.get(), const_cast<LPOLESTR>(path.c_str()),
                                   folder.empty() ? nullptr : folder.data()))
             ? S_OK
             : SELFREG_E_TYPELIB;
}

namespace {

// Whether the library is registered for this module's bitness.
bool Registered(const TypeLibrary& library) {
  const std::wstring key = L"TypeLib\\" + WideFromUtf8(GuidToString(library.libid)) + L"\\" +
                           std::to_wstring(library.major) + L"." + std::to_wstring(library.minor) + L"\\0\\" +
                           (kThisSystem == SYS_WIN64 ? L"win64" : L"win32");
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

}  // namespace

HRESULT UnregisterTypeLibrary(const TypeLibrary& library) {
  // A library that is not registered (any more) is what was asked for; the
  // system's answer for one differs by version, so the key is looked at.
  if (!Registered(library)) return S_OK;
  const HRESULT hr = UnRegisterTypeLib(library.libid, library.major, library.minor, LANG_NEUTRAL, kThisSystem);
  return SUCCEEDED(hr) || !Registered(library) ? S_OK : SELFREG_E_TYPELIB;
}

UINT ModuleTypeInfoCount(const void* addressInModule) {
  ComPtr<ITypeLib> loaded;
  return SUCCEEDED(LoadModuleLibrary(ModulePathOf(addressInModule), REGKIND_NONE, &loaded)) && loaded ? 1 : 0;
}

HRESULT ModuleTypeInfo(const void* addressInModule, REFGUID guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  ComPtr<ITypeLib> loaded;
  const HRESULT hr = LoadModuleLibrary(ModulePathOf(addressInModule), REGKIND_NONE, &loaded);
  if (FAILED(hr) || !loaded) return FAILED(hr) ? hr : E_NOTIMPL;
  return loaded->GetTypeInfoOfGuid(guid, info);
}

}  // namespace tovek
