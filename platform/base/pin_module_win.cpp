// Built into every layer's DLL on Windows: the DLL pins itself when it is
// loaded, so it stays for the life of the process also when the module that
// brought it in is unloaded again; its process-wide state (the clock, the box
// presenter, the open ports) exists once. The Linux build links the layers
// with -z nodelete instead.
#include <windows.h>

namespace {

const bool g_pinned = [] {
  HMODULE self = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&g_pinned), &self) != 0;
}();

}  // namespace
