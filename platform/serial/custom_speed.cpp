/*
 * Rewrites only the speed fields of the tty's current settings, so framing and modes stay as they
 * were.
 */
#include "platform/serial/custom_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tovek::serial_detail {

bool SetCustomSpeed(int fd, uint32_t baud) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  // Old rate bits left beside BOTHER could form another rate's constant, and the kernel would then
  // ignore the numeric speeds.
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

std::optional<uint32_t> SpeedInForce(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  // May differ from the rate asked for, where the driver rounded it.
  return tio.c_ospeed;
}

}  // namespace tovek::serial_detail
