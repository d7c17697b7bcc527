// The COM layer on Windows: the system's COM library (ole32, oleaut32) does
// the work; this file gives what the toolkit adds on top of it.
#include <windows.h>

#include <string>

#include "platform/base/text.h"
#include "platform/com/com.h"

namespace tovek {

// The system's calls say what failed by their HRESULT alone.
std::string ComLastError() { return ""; }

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

}  // namespace tovek
