// The COM layer on Windows: the system's COM library (ole32, oleaut32) does
// the work; this file gives what the toolkit adds on top of it.
#include <windows.h>

#include <string>

#include "platform/base/text.h"
#include "platform/com/com.h"

namespace tovek {

// The system's calls say what failed by their HRESULT alone.
Error ComError(HRESULT hr) { return Error{{}, {}, HresultText(hr)}; }

std::string ModulePathOf(const void* addressInModule) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(addressInModule), &module)) {
    return "";
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return Utf8FromU16(std::u16string_view(Utf16Text(path.data()), path.size()));
}

std::string ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) return Utf8FromU16(std::u16string_view(Utf16Text(path.data()), n));
    path.resize(path.size() * 2);
  }
}

Result<void*> ServerExport(REFCLSID clsid, const char* name) {
  const Result<std::string> registered = RegisteredServerPath(clsid);
  if (!registered) return registered.error();
  const std::string& path = *registered;
  // The copy COM loads from the same path: loading it again gives the same module.
  const HMODULE module =
      LoadLibraryExW(WideFromUtf8(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return Error{{}, "cannot load " + path, "error " + std::to_string(GetLastError())};
  void* symbol = reinterpret_cast<void*>(GetProcAddress(module, name));
  if (symbol == nullptr) {
    FreeLibrary(module);
    return Error{{}, {}, path + " does not export " + name};
  }
  return symbol;  // the module stays loaded for the rest of the run
}

}  // namespace tovek
