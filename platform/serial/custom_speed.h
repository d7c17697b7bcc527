// Line speeds that have no termios constant (14400, 28800, ...), set through
// the kernel's termios2 interface. Kept in a file of its own: the kernel's
// termios declarations clash with the C library's.
#pragma once

#include <cstdint>
#include <optional>

namespace tovek::serial_detail {

// Sets input and output speed of the tty to `baud` bits per second.
bool SetCustomSpeed(int fd, uint32_t baud);
// The output speed in force, in bits per second.
std::optional<uint32_t> SpeedInForce(int fd);

}  // namespace tovek::serial_detail
