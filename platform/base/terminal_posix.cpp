// A terminal on Linux: isatty and the window size of the tty.
#include "platform/base/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tovek {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

TerminalSize SizeOfTerminal(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

}  // namespace tovek
