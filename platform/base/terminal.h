// Whether a standard stream is a terminal (a console on Windows), the same
// call on every platform (terminal_posix.cpp, terminal_win.cpp).
#pragma once

#include <cstdio>

namespace tovek {

bool IsTerminal(std::FILE* stream);

// The rows and columns of the terminal a stream writes to; nothing when it
// is none or does not say.
struct TerminalSize {
  int rows = 0;
  int columns = 0;
};
TerminalSize SizeOfTerminal(std::FILE* stream);

}  // namespace tovek
