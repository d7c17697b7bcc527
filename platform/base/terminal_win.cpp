// A terminal on Windows: a console, and the window of its screen buffer.
#include "platform/base/terminal.h"

#include <windows.h>
#include <io.h>

namespace tovek {

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

TerminalSize SizeOfTerminal(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(console, &info)) return {};
  return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
}

}  // namespace tovek
