// A serial line over termios.
#include "platform/serial/serial_line.h"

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
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/serial/custom_speed.h"
#include "platform/time/tick.h"
#include "platform/base/text.h"

namespace tovek {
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

std::string ErrnoText(int error) { return std::strerror(error); }

// devpts slaves have majors 136..143.
bool IsPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return maj >= 136 && maj <= 143;
}

}  // namespace

bool IsStandardBaud(uint32_t baud) { return BaudConstant(baud).has_value(); }

std::optional<uint32_t> SerialLine::BaudInForce() const {
  if (fd_ < 0) return std::nullopt;
  return serial_detail::SpeedInForce(fd_);
}

std::optional<LineSettings> ParseLineSettings(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<LineSettings> {
    if (error) *error = "bad line settings \"" + std::string(text) + "\": " + why;
    return std::nullopt;
  };
  std::vector<std::string_view> fields;
  std::string_view rest = text;
  for (;;) {
    const size_t comma = rest.find(',');
    fields.push_back(Trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (fields.size() != 4)
    return fail("expected baud,parity,data bits,stop bits such as \"9600,n,8,1\"");

  LineSettings settings;
  const std::string_view baud = fields[0];
  uint64_t rate = 0;
  auto [end, ec] = std::from_chars(baud.data(), baud.data() + baud.size(), rate);
  if (baud.empty() || ec != std::errc() || end != baud.data() + baud.size() || rate == 0 ||
      rate > 4000000)
    return fail("baud rate must be a number such as 9600 or 115200");
  settings.baud = static_cast<uint32_t>(rate);

  const std::string_view parity = fields[1];
  if (parity.size() != 1) return fail("parity must be n, e, o, m or s");
  switch (parity[0] | 0x20) {
    case 'n': settings.parity = Parity::None; break;
    case 'e': settings.parity = Parity::Even; break;
    case 'o': settings.parity = Parity::Odd; break;
    case 'm': settings.parity = Parity::Mark; break;
    case 's': settings.parity = Parity::Space; break;
    default: return fail("parity must be n, e, o, m or s");
  }

  const std::string_view bits = fields[2];
  if (bits.size() != 1 || bits[0] < '5' || bits[0] > '8')
    return fail("data bits must be 5, 6, 7 or 8");
  settings.dataBits = bits[0] - '0';

  const std::string_view stop = fields[3];
  if (stop == "1") settings.stopBits = StopBits::One;
  else if (stop == "1.5") settings.stopBits = StopBits::OneAndHalf;
  else if (stop == "2") settings.stopBits = StopBits::Two;
  else return fail("stop bits must be 1, 1.5 or 2");
  return settings;
}

std::string FormatLineSettings(const LineSettings& settings) {
  static constexpr char kParity[] = {'n', 'e', 'o', 'm', 's'};
  std::string text = std::to_string(settings.baud);
  text += ',';
  text += kParity[static_cast<int>(settings.parity)];
  text += ',';
  text += std::to_string(settings.dataBits);
  text += ',';
  text += settings.stopBits == StopBits::One ? "1" : settings.stopBits == StopBits::Two ? "2" : "1.5";
  return text;
}

SerialLine::~SerialLine() { Close(); }

SerialLine::SerialLine(SerialLine&& other) noexcept { *this = std::move(other); }

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    pty_ = other.pty_;
    writeTimedOut_ = other.writeTimedOut_;
    lsrUnknown_ = other.lsrUnknown_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.pty_ = false;
  }
  return *this;
}

bool SerialLine::Fail(const std::string& what) {
  error_ = (path_.empty() ? std::string("serial line") : path_) + ": " + what;
  return false;
}

bool SerialLine::OpenDevice(const std::string& devicePath) {
  Close();
  path_ = devicePath;
  error_.clear();
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoText(errno));
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error == ENOTTY ? "not a serial line" : ErrnoText(error));
  }
  // TIOCEXCL keeps other programs out, but not a privileged one; the advisory
  // lock also keeps out every other opener that honours it (our own lines).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error == EWOULDBLOCK ? "in use by another program" : ErrnoText(error));
  }
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    return Fail(ErrnoText(error));
  }
  fd_ = fd;
  pty_ = IsPtySlave(fd);
  lsrUnknown_ = pty_;
  return true;
}

bool SerialLine::ApplyRaw(bool keepFraming) {
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return Fail(ErrnoText(errno));
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  if (!keepFraming) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    tio.c_cflag |= CS8;
  }
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return Fail(ErrnoText(errno));
  return true;
}

bool SerialLine::Open(const std::string& devicePath, const LineSettings& settings) {
  if (!OpenDevice(devicePath)) return false;
  if (!ApplyRaw(false) || !Configure(settings)) {
    const std::string error = error_;
    Close();
    error_ = error;
    return false;
  }
  return true;
}

bool SerialLine::Open(const std::string& devicePath, std::string_view settingsText) {
  std::string error;
  const auto settings = ParseLineSettings(settingsText, &error);
  if (!settings) {
    Close();
    path_ = devicePath;
    return Fail(error);
  }
  return Open(devicePath, *settings);
}

bool SerialLine::Open(const std::string& devicePath, uint32_t baud, int dataBits) {
  if (!OpenDevice(devicePath)) return false;
  if (!ApplyRaw(true) || !ConfigureBaud(baud, dataBits)) {
    const std::string error = error_;
    Close();
    error_ = error;
    return false;
  }
  return true;
}

namespace {

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

bool SerialLine::Configure(const LineSettings& settings) {
  if (fd_ < 0) return Fail("line is not open");
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return Fail(ErrnoText(errno));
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

bool SerialLine::ConfigureBaud(uint32_t baud, int dataBits) {
  if (fd_ < 0) return Fail("line is not open");
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return Fail(ErrnoText(errno));
  return Apply(tio, baud, dataBits);  // parity and stop bits as they were
}

bool SerialLine::Apply(termios& tio, uint32_t baud, int dataBits) {
  if (dataBits < 5 || dataBits > 8)
    return Fail("data bits must be 5, 6, 7 or 8, not " + std::to_string(dataBits));
  if (baud == 0) return Fail("baud rate 0 is not a line speed");
  const auto speed = BaudConstant(baud);
  tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | SizeFlag(dataBits);
  // A rate without a constant goes in through termios2 once the rest is set.
  cfsetispeed(&tio, speed.value_or(B38400));
  cfsetospeed(&tio, speed.value_or(B38400));
  // Linux takes what it can and fails with EINVAL only when it took nothing;
  // either way the settings now in force decide.
  if (tcsetattr(fd_, TCSANOW, &tio) != 0 && errno != EINVAL) return Fail(ErrnoText(errno));
  if (!speed && !serial_detail::SetCustomSpeed(fd_, baud))
    return Fail("baud rate " + std::to_string(baud) + " is not supported (" + ErrnoText(errno) + ")");
  termios now{};
  if (tcgetattr(fd_, &now) != 0) return Fail(ErrnoText(errno));
  // A UART divides its clock: a custom rate within 2 % is the rate asked for.
  const std::optional<uint32_t> inForce = serial_detail::SpeedInForce(fd_);
  const bool speedTaken = speed ? cfgetospeed(&now) == *speed
                                : inForce && *inForce + baud / 50 >= baud && *inForce <= baud + baud / 50;
  if (!speedTaken) return Fail("the device refused " + std::to_string(baud) + " baud");
  // A pty always carries whole bytes (the kernel forces 8 bits, no parity);
  // framing matters only on a real line.
  if (!pty_) {
    const tcflag_t framing = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if ((now.c_cflag & CSIZE) != SizeFlag(dataBits))
      return Fail("the device refused " + std::to_string(dataBits) + " data bits");
    if ((now.c_cflag & framing) != (tio.c_cflag & framing))
      return Fail("the device refused the parity or stop bits asked for");
  }
  return true;
}

void SerialLine::Close() {
  if (fd_ >= 0) {
    // The exclusive flag belongs to the tty, not to this descriptor: clear it
    // so that the device can be opened again while its other side stays open.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  fd_ = -1;
  pty_ = false;
}

size_t SerialLine::Write(std::span<const uint8_t> bytes, uint32_t timeoutMs) {
  writeTimedOut_ = false;
  if (fd_ < 0) {
    Fail("line is not open");
    return 0;
  }
  size_t done = 0;
  uint32_t since = GetTickCount();  // the last time the driver took bytes
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      since = GetTickCount();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Fail("write failed: " + ErrnoText(errno));
      break;
    }
    const uint32_t stood = GetTickCount() - since;
    if (stood >= timeoutMs) {
      writeTimedOut_ = true;
      Fail("write timed out: nothing taken for " + std::to_string(timeoutMs) + " ms, " +
           std::to_string(bytes.size() - done) + " bytes unsent");
      break;
    }
    // The driver's queue is full: sleep until it has room again.
    WaitOnFd(fd_, POLLOUT, timeoutMs - stood);
  }
  return done;
}

size_t SerialLine::OutputPending() const {
  if (fd_ < 0) return 0;
  int count = 0;
  if (ioctl(fd_, TIOCOUTQ, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t SerialLine::InputWaiting() const {
  if (fd_ < 0) return 0;
  // poll() moves bytes still in the kernel's flip buffer into the read buffer
  // that FIONREAD counts (a pty delivers them a moment after the peer wrote).
  pollfd p{fd_, POLLIN, 0};
  poll(&p, 1, 0);
  int count = 0;
  if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t SerialLine::Unsent() {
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

uint32_t SerialLine::LineTimeMs(size_t bytes) const {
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
  const uint64_t ms = (static_cast<uint64_t>(bytes) * bits * 1000 + baud - 1) / (baud ? baud : 1);
  return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(ms, 1), UINT32_MAX));
}

bool SerialLine::WaitUntilSent(uint32_t limitMs, bool standstill, size_t* unsent) {
  if (unsent) *unsent = 0;
  if (fd_ < 0) return Fail("line is not open");
  // tcdrain has no time limit (a line held by flow control never drains).
  // Instead: sleep for the line time of what is still queued, look again.
  uint32_t start = GetTickCount();
  size_t pending = Unsent();
  while (pending != 0) {
    const uint32_t elapsed = GetTickCount() - start;
    if (standstill ? elapsed > limitMs : elapsed >= limitMs) {
      if (unsent) *unsent = pending;
      return Fail("output not sent within " + std::to_string(limitMs) + " ms (" + std::to_string(pending) +
                  " bytes waiting)");
    }
    const uint32_t left = limitMs - std::min(elapsed, limitMs);
    Sleep(std::min(LineTimeMs(pending), std::max<uint32_t>(left, 1)));
    const size_t now = Unsent();
    if (standstill && now < pending) start = GetTickCount();
    pending = now;
  }
  return true;
}

bool SerialLine::Drain(uint32_t timeoutMs) { return WaitUntilSent(timeoutMs, false, nullptr); }

bool SerialLine::WaitSent(uint32_t standstillMs, size_t* unsent) { return WaitUntilSent(standstillMs, true, unsent); }

size_t SerialLine::WaitForInput(uint32_t limitMs) {
  if (fd_ < 0) return 0;
  const uint32_t start = GetTickCount();
  for (;;) {
    if (const size_t waiting = InputWaiting()) return waiting;
    const uint32_t elapsed = GetTickCount() - start;
    if (elapsed > limitMs) return 0;
    const uint32_t rest = limitMs - elapsed + 1;
    const short revents = WaitOnFd(fd_, POLLIN, rest);
    // Ready with nothing to read: a line that hung up says so at every look,
    // so sleep out the bound; otherwise a byte is still on its way.
    if (revents != 0 && InputWaiting() == 0) Sleep((revents & (POLLERR | POLLHUP | POLLNVAL)) ? rest : 1);
  }
}

size_t SerialLine::ReadWaiting(std::span<uint8_t> buffer) {
  if (fd_ < 0 || buffer.empty()) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;  // nothing waiting (EAGAIN), the other side gone (EIO) or end of file
  }
}

}  // namespace tovek
