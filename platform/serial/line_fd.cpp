// What every device of the Linux build shares: its descriptor, closed with
// it, and the wait on it in poll(2) through the platform clock.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {

LineDevice::~LineDevice() {
  if (fd_ >= 0) ::close(fd_);
}

void LineDevice::AwaitWritable(uint32_t ms) {
  pollfd p{fd_, POLLOUT, 0};
  ::poll(&p, 1, static_cast<int>(ms));
}

LineDevice::Readiness LineDevice::WaitReady(bool forOutput, uint32_t ms) {
  const short revents = WaitOnFd(fd_, forOutput ? POLLOUT : POLLIN, ms);
  if (revents == 0) return kTimedOut;
  return (revents & (POLLERR | POLLHUP | POLLNVAL)) ? kGone : kReady;
}

}  // namespace tovek::serial_detail
