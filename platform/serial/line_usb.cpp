// A USB printer-class device (the Linux usblp driver, /dev/usb/lp<n>): bytes
// written as on a line, the printer's answers read back through the same
// descriptor. Opened non-blocking, the driver takes a write as one transfer
// (up to 8 KB) and refuses the next (EAGAIN, not writable in poll) while the
// printer is busy with it; closing kills a transfer still under way, so a
// drain and the close wait for it. The driver has no input count (FIONREAD):
// what the printer sent is read into a small buffer here. A printer without
// a way back (a unidirectional one) refuses reads with EINVAL: it never
// answers. Unplugged, every call fails with ENODEV and poll says POLLHUP.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {
namespace {

// What is read ahead of the caller at most (the printer's answers are a few bytes).
constexpr size_t kReadAhead = 4096;
// How long a close waits for the printer to take a transfer still under way
// (the bound of a line's write).
constexpr uint32_t kCloseBoundMs = 5000;

std::string UsbErrnoText(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "no such device";
    case EBUSY: return "in use by another program";
    case EACCES:
    case EPERM: return "permission denied (the device belongs to group lp: is this user in it?)";
    default: return PlainErrnoText(error);
  }
}

class UsbPrinterDevice final : public UnframedDevice {
 public:
  using UnframedDevice::UnframedDevice;
  ~UsbPrinterDevice() override {
    if (lost_.empty() && Unsent() != 0) WaitOnFd(fd_, POLLOUT, kCloseBoundMs);
  }
  LineKind Kind() const override { return LineKind::UsbPrinter; }

  ssize_t WriteSome(const uint8_t* bytes, size_t count) override {
    if (!lost_.empty()) {
      errno = ENODEV;
      return -1;
    }
    const ssize_t n = ::write(fd_, bytes, count);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    if (errno == ENODEV) Lose(errno);
    return -1;  // EIO: the transfer before failed
  }

  // The driver holds nothing once write() returned: the bytes are the
  // printer's (or in the transfer it refuses the next write for).
  size_t OutputPending() const override { return 0; }

  // A transfer under way (not writable yet) for a drain.
  size_t Unsent() override {
    pollfd p{fd_, POLLOUT, 0};
    return lost_.empty() && poll(&p, 1, 0) == 0 ? 1 : 0;
  }

  void AwaitSent(size_t, uint32_t maxMs) override { WaitOnFd(fd_, POLLOUT, maxMs); }

  size_t InputWaiting() override {
    Fill();
    return ahead_.size();
  }

  size_t Read(std::span<uint8_t> buffer) override {
    if (ahead_.empty()) Fill();
    const size_t n = std::min(buffer.size(), ahead_.size());
    std::copy_n(ahead_.begin(), n, buffer.begin());
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<long>(n));
    return n;
  }

 private:
  void Lose(int) {
    if (lost_.empty()) lost_ = "the printer was disconnected";
  }

  // Reads what the printer sent, as far as the buffer goes, without waiting.
  void Fill() {
    while (lost_.empty() && !oneWay_ && ahead_.size() < kReadAhead) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      uint8_t chunk[512];
      const size_t room = std::min(sizeof chunk, kReadAhead - ahead_.size());
      const ssize_t n = ::read(fd_, chunk, room);
      if (n > 0) {
        ahead_.insert(ahead_.end(), chunk, chunk + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL) oneWay_ = true;
      // Gone: ENODEV, or nothing to read from a device that hung up.
      if ((n < 0 && errno == ENODEV) || (n == 0 && (p.revents & (POLLHUP | POLLERR)))) Lose(ENODEV);
      return;  // nothing more now (EAGAIN, a transfer of no bytes, a failed one: EIO)
    }
  }

  std::vector<uint8_t> ahead_;
  bool oneWay_ = false;  // the printer has no way back
};

}  // namespace

OpenedDevice OpenUsbPrinter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refusal(UsbErrnoText(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return Refusal("not a printer device");
  }
  // The driver lets one program in at a time; the lock says so to our own
  // lines as well where a stand-in lets more in.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return Refusal(error == EWOULDBLOCK ? "in use by another program" : UsbErrnoText(error));
  }
  return OpenedDevice(std::make_unique<UsbPrinterDevice>(fd));
}

}  // namespace tovek::serial_detail
