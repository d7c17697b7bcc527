// Whether a standard stream is a terminal (a console on Windows), the same
// call on every platform.
#pragma once

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tovek {

inline bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  return ::_isatty(::_fileno(stream)) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

// The rows and columns of the terminal a stream writes to; nothing when it
// is none or does not say.
struct TerminalSize {
  int rows = 0;
  int columns = 0;
};
inline TerminalSize SizeOfTerminal(std::FILE* stream) {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(console, &info)) return {};
  return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
#else
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
#endif
}

}  // namespace tovek
