// A serial line over termios: a real UART, a USB adapter or a pseudo-terminal.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/serial/custom_speed.h"
#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {
namespace {

struct BaudEntry {
  uint32_t rate;
  speed_t constant;
};

constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600},
};

std::optional<speed_t> BaudConstant(uint32_t baud) {
  for (const auto& entry : kBauds)
    if (entry.rate == baud) return entry.constant;
  return std::nullopt;
}

// devpts slaves have majors 136..143.
bool IsPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return maj >= 136 && maj <= 143;
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

class TtyDevice final : public LineDevice {
 public:
  TtyDevice(int fd, bool pty) : LineDevice(fd), pty_(pty), lsrUnknown_(pty) {}
  ~TtyDevice() override {
    // The exclusive flag belongs to the tty, not to this descriptor: clear it
    // so that the device can be opened again while its other side stays open.
    ioctl(fd_, TIOCNXCL);
  }
  LineKind Kind() const override { return LineKind::Tty; }

  // Raw mode goes in with the settings that follow at the opening, in the
  // same change of the line's settings.
  Status MakeRaw(bool keepFraming) override {
    raw_ = keepFraming ? Raw::kKeepFraming : Raw::kWhole;
    return {};
  }

  Status Configure(const LineSettings& settings) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return Refusal(ErrnoText(errno));
    ApplyRaw(tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSTOPB);
    switch (settings.parity) {
      case Parity::None: break;
      case Parity::Even: tio.c_cflag |= PARENB; break;
      case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
      case Parity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.parity == Parity::None) tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    else tio.c_iflag |= INPCK;
    // termios knows one or two stop bits only; 1.5 (meant for 5 data bits) is sent as 2.
    if (settings.stopBits != StopBits::One) tio.c_cflag |= CSTOPB;
    return Apply(tio, settings.baud, settings.dataBits);
  }

  Status ConfigureBaud(uint32_t baud, int dataBits) override {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return Refusal(ErrnoText(errno));
    ApplyRaw(tio);
    return Apply(tio, baud, dataBits);  // parity and stop bits as they were
  }

  std::optional<uint32_t> BaudInForce() const override { return SpeedInForce(fd_); }

  ssize_t WriteSome(const uint8_t* bytes, size_t count) override {
    const ssize_t n = ::write(fd_, bytes, count);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
  }

  size_t OutputPending() const override {
    int count = 0;
    if (ioctl(fd_, TIOCOUTQ, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
  }

  size_t Unsent() override {
    if (pty_) return 0;  // its output count always reads 0
    size_t pending = OutputPending();
    if (pending == 0 && !lsrUnknown_) {
      // The driver's queue is empty; the transmitter may still hold a byte.
      unsigned int lsr = 0;
      if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0) lsrUnknown_ = true;  // not a UART that tells
      else if (!(lsr & TIOCSER_TEMT)) pending = 1;
    }
    return pending;
  }

  // Sleeps for the line time of what is queued (87 us a byte at 115200), so a
  // drain after each byte costs about a byte time, not a millisecond.
  void AwaitSent(size_t pending, uint32_t maxMs) override {
    SleepMicros(std::min<uint64_t>(LineTimeUs(pending), static_cast<uint64_t>(maxMs) * 1000u));
  }

  size_t InputWaiting() override {
    // poll() moves bytes still in the kernel's flip buffer into the read buffer
    // that FIONREAD counts (a pty delivers them a moment after the peer wrote).
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, 0);
    return InputAfterWait();
  }

  // A wait that found the line readable has moved them already.
  size_t InputAfterWait() override {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
  }

  size_t Read(std::span<uint8_t> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return static_cast<size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      return 0;  // nothing waiting (EAGAIN), the other side gone (EIO) or end of file
    }
  }

 private:
  enum class Raw { kNone, kKeepFraming, kWhole };

  // Raw mode asked for at the opening: no line editing, echo, signals or
  // translation, no flow control, reads that never wait; kWhole also 8 data
  // bits without parity and with one stop bit.
  void ApplyRaw(termios& tio) {
    if (raw_ == Raw::kNone) return;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                          IXON | IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    if (raw_ == Raw::kWhole) {
      tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
      tio.c_cflag |= CS8;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    raw_ = Raw::kNone;
  }

  // The line time of so many bytes in microseconds, at the speed and framing in force.
  uint64_t LineTimeUs(size_t pending) const {
    termios tio{};
    uint32_t bits = 10;  // start bit, 8 data bits, stop bit
    if (tcgetattr(fd_, &tio) == 0) {
      uint32_t data = 8;
      switch (tio.c_cflag & CSIZE) {
        case CS5: data = 5; break;
        case CS6: data = 6; break;
        case CS7: data = 7; break;
        default: break;
      }
      bits = 1 + data + ((tio.c_cflag & PARENB) ? 1 : 0) + ((tio.c_cflag & CSTOPB) ? 2 : 1);
    }
    const uint64_t baud = BaudInForce().value_or(9600);
    const uint64_t us = (static_cast<uint64_t>(pending) * bits * 1000000 + baud - 1) / (baud ? baud : 1);
    return std::max<uint64_t>(us, 1);
  }

  Status Apply(termios& tio, uint32_t baud, int dataBits) {
    if (Status checked = CheckLineSpeed(baud, dataBits); !checked) return checked;
    const auto speed = BaudConstant(baud);
    tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | SizeFlag(dataBits);
    // A rate without a constant goes in through termios2 once the rest is set.
    cfsetispeed(&tio, speed.value_or(B38400));
    cfsetospeed(&tio, speed.value_or(B38400));
    // Linux takes what it can and fails with EINVAL only when it took nothing;
    // either way the settings now in force decide.
    if (tcsetattr(fd_, TCSANOW, &tio) != 0 && errno != EINVAL) return Refusal(ErrnoText(errno));
    if (!speed && !SetCustomSpeed(fd_, baud))
      return Refusal("baud rate " + std::to_string(baud) + " is not supported (" + ErrnoText(errno) + ")");
    termios now{};
    if (tcgetattr(fd_, &now) != 0) return Refusal(ErrnoText(errno));
    // A UART divides its clock: a custom rate within 2 % is the rate asked for.
    const std::optional<uint32_t> inForce = SpeedInForce(fd_);
    const bool speedTaken = speed ? cfgetospeed(&now) == *speed
                                  : inForce && *inForce + baud / 50 >= baud && *inForce <= baud + baud / 50;
    if (!speedTaken) return Refusal("the device refused " + std::to_string(baud) + " baud");
    // A pty always carries whole bytes (the kernel forces 8 bits, no parity);
    // framing matters only on a real line.
    if (!pty_) {
      const tcflag_t framing = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
      if ((now.c_cflag & CSIZE) != SizeFlag(dataBits))
        return Refusal("the device refused " + std::to_string(dataBits) + " data bits");
      if ((now.c_cflag & framing) != (tio.c_cflag & framing))
        return Refusal("the device refused the parity or stop bits asked for");
    }
    return {};
  }

  Raw raw_ = Raw::kNone;  // raw mode still to go in with the next settings
  bool pty_;  // the line is a pseudo-terminal's slave side
  bool lsrUnknown_;  // the driver does not report its transmitter (not a UART)
};

}  // namespace

bool IsStandardBaudRate(uint32_t baud) { return BaudConstant(baud).has_value(); }

OpenedDevice OpenTty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refusal(ErrnoText(errno));
  auto refuse = [&](std::string text) -> OpenedDevice {
    ::close(fd);
    return Refusal(std::move(text));
  };
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return refuse(errno == ENOTTY ? "not a serial line" : ErrnoText(errno));
  // TIOCEXCL keeps other programs out, but not a privileged one; the advisory
  // lock also keeps out every other opener that honours it (our own lines).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return refuse(errno == EWOULDBLOCK ? "in use by another program" : ErrnoText(errno));
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) return refuse(ErrnoText(errno));
  return OpenedDevice(std::make_unique<TtyDevice>(fd, IsPtySlave(fd)));
}

}  // namespace tovek::serial_detail
