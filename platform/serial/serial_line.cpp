// A serial line: the bounds and error texts over the device behind it.
#include "platform/serial/serial_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/text.h"
#include "platform/serial/held_output.h"
#include "platform/serial/line_device.h"
#include "platform/serial/line_kind.h"
#include "platform/time/tick.h"

namespace tovek {

using serial_detail::HeldOutput;
using serial_detail::PushResult;

namespace serial_detail {

std::string ErrnoText(int error) { return std::strerror(error); }

// Lowers the first letter so the text can stand inside a sentence, unless a second capital
// follows: "Input/output error" becomes "input/output error", while a leading acronym stays as it
// is.
std::string PlainErrnoText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Status CheckLineSpeed(uint32_t baud, int dataBits) {
  if (dataBits < 5 || dataBits > 8) return Refusal("data bits must be 5, 6, 7 or 8, not " + std::to_string(dataBits));
  if (baud == 0) return Refusal("baud rate 0 is not a line speed");
  return {};
}

Status LineDevice::MakeRaw(bool) { return {}; }

// The number of unsent bytes plays no part: it sleeps 1 ms, or not at all for maxMs 0, so
// WaitUntilSent looks again about every millisecond.
void UnframedDevice::AwaitSent(size_t, uint32_t maxMs) { tovek::SleepMs(std::min<uint32_t>(1, maxMs)); }

Status UnframedDevice::Configure(const LineSettings& settings) {
  return ConfigureBaud(settings.baud, settings.dataBits);
}

// baud_ changes only after the check passed, so a refused call leaves the earlier rate in place.
Status UnframedDevice::ConfigureBaud(uint32_t baud, int dataBits) {
  Status checked = CheckLineSpeed(baud, dataBits);
  if (checked) baud_ = baud;
  return checked;
}

}  // namespace serial_detail

namespace {

// The guard of a line's device while it holds output back (none otherwise).
class DeviceUse {
 public:
  // held is null on a line that holds nothing back, and then no guard is taken. Otherwise the
  // guard lasts as long as this object, so it must be a named local that outlives the device calls
  // it covers.
  explicit DeviceUse(const std::shared_ptr<HeldOutput>& held) {
    if (held) use_.emplace(*held);
  }

 private:
  std::optional<HeldOutput::Use> use_;
};

}  // namespace

bool IsStandardBaud(uint32_t baud) { return serial_detail::IsStandardBaudRate(baud); }

Result<LineSettings> ParseLineSettings(std::string_view text) {
  auto fail = [&](std::string why) -> Result<LineSettings> {
    return Error{{}, "bad line settings \"" + std::string(text) + "\"", std::move(why)};
  };
  std::vector<std::string_view> fields;
  std::string_view rest = text;
  // The text after the last comma is a field too: "9600,n,8,1" gives four, a trailing comma adds
  // an empty fifth, and an empty text gives one.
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
  // from_chars takes no sign or leading blank, and the test on end refuses "9600x". The bound is
  // checked in 64 bits before narrowing: 4294976896 would otherwise become 9600 in 32 bits.
  auto [end, ec] = std::from_chars(baud.data(), baud.data() + baud.size(), rate);
  if (baud.empty() || ec != std::errc() || end != baud.data() + baud.size() || rate == 0 ||
      rate > 4000000)
    return fail("baud rate must be a number such as 9600 or 115200");
  settings.baud = static_cast<uint32_t>(rate);

  const std::string_view parity = fields[1];
  if (parity.size() != 1) return fail("parity must be n, e, o, m or s");
  // Setting bit 0x20 makes an ASCII capital small: 'N' is 0x4E and becomes 0x6E, 'n'.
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
  // Indexed by the value of Parity, so the letters must stay in the order of its enumerators.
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

SerialLine::SerialLine() = default;
SerialLine::~SerialLine() { Close(); }
SerialLine::SerialLine(SerialLine&& other) noexcept = default;

// Close finishes this line's own held output and device before they are replaced; in a
// self-assignment it would drop the very device to keep, hence the test. The stall count becomes
// that of other.
SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
  if (this != &other) {
    Close();
    device_ = std::move(other.device_);
    held_ = std::move(other.held_);
    writeTimedOut_ = other.writeTimedOut_;
    stalls_ = other.stalls_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int SerialLine::Fd() const { return device_ ? device_->Fd() : -1; }

std::optional<uint32_t> SerialLine::BaudInForce() const {
  if (!device_) return std::nullopt;
  return device_->BaudInForce();
}

std::string SerialLine::Subject() const { return path_.empty() ? std::string("serial line") : path_; }

Error SerialLine::Failure(std::string what, std::string reason) const {
  return Error{Subject(), std::move(what), std::move(reason)};
}

std::optional<Error> SerialLine::Lost() const {
  if (!device_ || device_->Lost().empty()) return std::nullopt;
  return Failure({}, device_->Lost());
}

// Both Open calls end here; settings is null for the one that gives only baud and data bits. A
// failure at any step leaves the line closed, but path_ is kept so that later errors still name
// the device.
Status SerialLine::OpenWith(const std::string& devicePath, const LineSettings* settings, uint32_t baud, int dataBits) {
  Close();
  path_ = devicePath;
  writeTimedOut_ = false;
  const Result<LineDeviceName> name = ParseLineDevice(devicePath);
  if (!name) return name.error().About(Subject());
  // Starts as an error, so a kind that matches no case fails below instead of going on without a
  // device.
  serial_detail::OpenedDevice opened = Error{};
  switch (name->kind) {
    case LineKind::Tty:
      opened = serial_detail::OpenTty(name->path);
      break;
    case LineKind::UsbPrinter:
      opened = serial_detail::OpenUsbPrinter(name->path);
      break;
    case LineKind::Tcp:
      opened = serial_detail::OpenTcp(name->host, name->port, kTcpConnectBoundMs);
      break;
  }
  if (!opened) return opened.error().About(Subject());
  device_ = std::move(*opened);
  // The argument is true when only baud and data bits were given, the case where the device's
  // parity and stop bits are kept.
  Status configured = device_->MakeRaw(settings == nullptr);
  if (configured) configured = settings ? device_->Configure(*settings) : device_->ConfigureBaud(baud, dataBits);
  if (!configured) {
    Close();
    return configured.error().About(Subject());
  }
  // With a segment size of 0 held_ stays null, and the other methods then work on the device
  // directly.
  if (const size_t segment = device_->SegmentSize()) held_ = std::make_shared<HeldOutput>(*device_, segment);
  return {};
}

Status SerialLine::Open(const std::string& devicePath, const LineSettings& settings) {
  return OpenWith(devicePath, &settings, 0, 0);
}

Status SerialLine::Open(const std::string& devicePath, uint32_t baud, int dataBits) {
  return OpenWith(devicePath, nullptr, baud, dataBits);
}

Status SerialLine::Configure(const LineSettings& settings) {
  if (!device_) return Failure({}, "line is not open");
  Status configured = device_->Configure(settings);
  return configured ? configured : configured.error().About(Subject());
}

Status SerialLine::ConfigureBaud(uint32_t baud, int dataBits) {
  if (!device_) return Failure({}, "line is not open");
  Status configured = device_->ConfigureBaud(baud, dataBits);
  return configured ? configured : configured.error().About(Subject());
}

// Held output is closed while its device still exists, and its stalls are added after that, so one
// met while closing counts too. The device goes last. A second call finds both pointers null and
// does nothing.
void SerialLine::Close() {
  if (held_) {
    {
      HeldOutput::Use use(*held_);
      held_->Close();
    }
    stalls_ += held_->Stalls();
    held_->Stop();
    held_.reset();
  }
  device_.reset();
}

Status SerialLine::Write(std::span<const uint8_t> bytes, uint32_t timeoutMs, size_t* taken) {
  writeTimedOut_ = false;
  if (taken) *taken = 0;
  if (!device_) return Failure({}, "line is not open");
  DeviceUse use(held_);
  // A lost connection is refused before Accept, because bytes held back to fill a segment would
  // count as accepted although they can no longer leave.
  if (held_ && held_->Held() == 0) device_->CheckConnection();
  if (held_ && !device_->Lost().empty()) return Failure({}, device_->Lost());
  const PushResult r = held_ ? held_->Accept(bytes, timeoutMs) : serial_detail::PushOut(*device_, bytes, timeoutMs);
  if (taken) *taken = r.taken;
  if (r.error != 0) {
    if (!device_->Lost().empty()) return Failure({}, device_->Lost());
    return Failure("write failed", serial_detail::ErrnoText(r.error));
  }
  if (r.stalled) {
    writeTimedOut_ = true;
    if (!held_) ++stalls_;  // held output counts its own
    // With 100 bytes given, 60 taken and a bound of 5000 ms: nothing taken for 5000 ms, 40 bytes
    // unsent.
    return Failure("write timed out", "nothing taken for " + std::to_string(timeoutMs) + " ms, " +
                                          std::to_string(bytes.size() - r.taken) + " bytes unsent");
  }
  return {};
}

// Close moves the count of held_ into stalls_, so the sum does not fall when the line closes.
uint64_t SerialLine::OutputStalls() const { return stalls_ + (held_ ? held_->Stalls() : 0); }

size_t SerialLine::OutputPending() const {
  if (!device_) return 0;
  DeviceUse use(held_);
  return device_->OutputPending() + (held_ ? held_->Held() : 0);
}

// Const but not passive: constness ends at the pointer held_, so a look can send a partly filled
// segment early.
size_t SerialLine::InputWaiting() const {
  if (!device_) return 0;
  // A look for an answer: the request it answers goes first.
  DeviceUse use(held_);
  if (held_) held_->SendHeld();
  return device_->InputWaiting();
}

// Without standstill the bound runs from the start; with it, anew each time the count falls. With
// a limit of 0 and bytes queued, Drain fails at once, while WaitSent waits at least once, since it
// gives up only past the limit.
Status SerialLine::WaitUntilSent(uint32_t limitMs, bool standstill, size_t* unsent) {
  if (unsent) *unsent = 0;
  if (!device_) return Failure({}, "line is not open");
  DeviceUse use(held_);
  // What is still to leave: the device's unsent bytes, and held bytes that
  // stood still at a write. Bytes held back to fill a segment are not
  // waited for: they leave with the next segment or the next wait.
  auto stillToLeave = [this] {
    size_t n = 0;
    if (held_) n = held_->Stuck();
    // With held output, the device's count is added only once held_ reports HandedOver, and a
    // count of 0 is passed back to it through Drained.
    if (!held_ || held_->HandedOver()) {
      const size_t device = device_->Unsent();
      if (device == 0 && held_) held_->Drained();
      n += device;
    }
    return n;
  };
  // tcdrain has no time limit (a line held by flow control never drains).
  // Instead: sleep while what is still queued may leave, look again.
  uint32_t start = tovek::TickCount();
  size_t pending = stillToLeave();
  while (pending != 0) {
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 4 gives 10.
    const uint32_t elapsed = tovek::TickCount() - start;
    if (standstill ? elapsed > limitMs : elapsed >= limitMs) {
      if (unsent) *unsent = pending;
      return Failure({}, "output not sent within " + std::to_string(limitMs) + " ms (" + std::to_string(pending) +
                             " bytes waiting)");
    }
    // With standstill, elapsed may equal limitMs here, which leaves 0. The wait is raised to 1 ms,
    // since UnframedDevice would not sleep for 0 and the loop would spin.
    const uint32_t left = limitMs - std::min(elapsed, limitMs);
    device_->AwaitSent(pending, std::max<uint32_t>(left, 1));
    const size_t now = stillToLeave();
    // Only a falling count restarts the clock: with a limit of 500 ms, a drop from 300 to 200
    // bytes at 400 ms gives the rest 500 ms more. A count that stays or grows lets the time run
    // out.
    if (standstill && now < pending) start = tovek::TickCount();
    pending = now;
  }
  // What a lost connection held is gone, not sent.
  if (!device_->Lost().empty()) return Failure({}, device_->Lost());
  return {};
}

Status SerialLine::Drain(uint32_t timeoutMs) { return WaitUntilSent(timeoutMs, false, nullptr); }

Status SerialLine::WaitSent(uint32_t standstillMs, size_t* unsent) { return WaitUntilSent(standstillMs, true, unsent); }

Status SerialLine::Flush(uint32_t standstillMs, size_t* unsent) {
  if (unsent) *unsent = 0;
  if (!device_) return Failure({}, "line is not open");
  if (!held_) return {};
  DeviceUse use(held_);
  const PushResult r = held_->SendHeld(std::max<uint32_t>(standstillMs, 1));
  // Both tests are needed: an error with nothing left held is still a failure, and bytes left
  // without an error mean the bound ran out.
  if (held_->Held() == 0 && r.error == 0) return {};
  if (unsent) *unsent = held_->Held();
  if (r.error != 0) {
    if (!device_->Lost().empty()) return Failure({}, device_->Lost());
    return Failure("write failed", serial_detail::ErrnoText(r.error));
  }
  return Failure({}, "output not sent within " + std::to_string(standstillMs) + " ms (" +
                         std::to_string(held_->Held()) + " bytes waiting)");
}

size_t SerialLine::WaitForInput(uint32_t limitMs) {
  if (!device_) return 0;
  DeviceUse use(held_);
  if (held_) held_->SendHeld();  // the request the answer is waited for
  const uint32_t start = tovek::TickCount();
  for (;;) {
    const uint32_t elapsed = tovek::TickCount() - start;
    if (elapsed > limitMs) {
      // A last look: a byte may have come as the bound ran out.
      return device_->InputWaiting();
    }
    // The extra 1 carries a full wait past the bound, as the test above needs: with limitMs 100
    // and 40 elapsed, rest is 61 and the wait ends at 101.
    const uint32_t rest = limitMs - elapsed + 1;
    // The wait ends at once when bytes are waiting: no look goes before it.
    const auto ready = device_->WaitReady(false, rest);
    if (ready == serial_detail::LineDevice::kTimedOut) continue;
    if (ready == serial_detail::LineDevice::kReady) {
      if (const size_t waiting = device_->InputAfterWait()) return waiting;
    }
    // Ready with nothing to read: a line that hung up (or a connection the
    // printer ended) says so at every look, so sleep out the bound; otherwise
    // a byte is still on its way.
    if (const size_t waiting = device_->InputWaiting()) return waiting;
    const bool gone = ready == serial_detail::LineDevice::kGone || !device_->Lost().empty();
    tovek::SleepMs(gone ? rest : 1);
  }
}

size_t SerialLine::ReadWaiting(std::span<uint8_t> buffer) {
  // An empty buffer returns before SendHeld, so such a call does not push held output out.
  if (!device_ || buffer.empty()) return 0;
  DeviceUse use(held_);
  if (held_) held_->SendHeld();
  const size_t n = device_->Read(buffer);
  return n;
}

}  // namespace tovek
