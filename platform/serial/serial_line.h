// A serial line: what the toolkit writes to a printer and reads its answers
// from. Behind it, chosen at Open from the device path (see line_kind.h), is
// a tty through termios (a UART, a USB adapter, a pseudo-terminal), a USB
// printer-class device, or a raw TCP connection to a network printer.
//
// On a USB printer and on the network there are no line settings: Open and
// Configure check them as on a line and keep them without effect, and
// BaudInForce reports the rate asked for. OutputPending is 0 on a USB printer
// once the driver took the bytes, and the bytes still in the send queue
// (SIOCOUTQ: not yet acknowledged) on the network, where a drain waits until
// nothing is left unsent. A network printer that closes or resets the
// connection makes the line fail (Lost says why) until it is opened again;
// the connection is made within kTcpConnectBoundMs of the platform clock.
// A network line sends in whole segments (held_output.h): what a write does
// not fill a segment with is held back until more comes, the program waits
// for an answer, looks for one, sleeps on the clock, closes, or writes
// nothing for a few milliseconds; a drain does not wait for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tovek {

namespace serial_detail {
class LineDevice;
class HeldOutput;
}

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// The settings of a line: {9600} is 9600,n,8,1.
struct LineSettings {
  uint32_t baud = 9600;
  Parity parity = Parity::None;
  int dataBits = 8;
  StopBits stopBits = StopBits::One;
  bool operator==(const LineSettings&) const = default;
};

// Parses the line settings text the setup tool uses: "115200,n,8,1" (baud,
// parity n/e/o/m/s, data bits 5-8, stop bits 1/1.5/2), where the text is
// given (a command line option, the window's list), so a bad one is refused
// before anything is done with it. Case of the parity letter and blanks
// around fields are ignored. A refusal says which field is wrong:
// bad line settings "9600,x,8,1": parity must be n, e, o, m or s
Result<LineSettings> ParseLineSettings(std::string_view text);
std::string FormatLineSettings(const LineSettings& settings);
// True for the rates with a termios constant (50 ... 921600). Other rates, such
// as 14400, are set as custom speeds where the driver takes them.
bool IsStandardBaud(uint32_t baud);

class SerialLine {
 public:
  SerialLine();
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  SerialLine(SerialLine&& other) noexcept;
  SerialLine& operator=(SerialLine&& other) noexcept;

  // Opens the device exclusively (a tty: O_NOCTTY, TIOCEXCL, in raw mode) with
  // the given settings. A failure names the device and the reason
  // ("/dev/ttyS2: No such file or directory").
  Status Open(const std::string& devicePath, const LineSettings& settings);
  // Opens with the given baud rate and data bits and keeps the parity and stop
  // bits the device already has.
  Status Open(const std::string& devicePath, uint32_t baud, int dataBits);
  // Changes the settings of an open line. Keeps parity and stop bits when only
  // baud and data bits are given (the service object's way of opening a port).
  Status Configure(const LineSettings& settings);
  Status ConfigureBaud(uint32_t baud, int dataBits);
  void Close();
  bool IsOpen() const { return device_ != nullptr; }

  // Queues bytes for sending: done when all of them were accepted, a failure
  // when the line fails or the driver's queue stays full for timeoutMs (a
  // line that keeps taking bytes, however slowly, is waited for). *taken gets
  // how many were accepted either way. On a network line the bytes held back
  // to fill a segment count as accepted.
  Status Write(std::span<const uint8_t> bytes, uint32_t timeoutMs = 5000, size_t* taken = nullptr);
  // True when the last Write stopped because the driver took nothing for its
  // bound (the line stands still), not because the line failed.
  bool WriteTimedOut() const { return writeTimedOut_; }
  // How many times output stood still at its bound on this line so far: a
  // write that timed out, or bytes a network line held back that could not be
  // handed over at a wait, a read or a flush of the program. Once held bytes
  // stood still, a wait or a read hands over only what goes at once (a full
  // queue costs them nothing more); the next write or flush waits its bound.
  uint64_t OutputStalls() const;
  // Waits until every queued byte has left, at most timeoutMs (on the platform
  // clock). Fails on time-out or when the line is closed. It sleeps for the
  // line time of what is still queued between looks, and ends at once where
  // the driver counts nothing (a pseudo-terminal). A network line's bytes
  // held back to fill a segment are not waited for (they leave with the next
  // segment or wait), unless they stood still at a write.
  Status Drain(uint32_t timeoutMs);
  // As Drain, but gives up only when nothing leaves for more than
  // standstillMs; *unsent gets what was still queued then.
  Status WaitSent(uint32_t standstillMs, size_t* unsent = nullptr);
  // Hands what a network line holds back to fill a segment to the
  // connection now, waiting while it takes nothing for at most standstillMs:
  // the end of a piece of output whose delivery the caller answers for.
  // Fails (with *unsent) when some could not go; they stay queued. Other
  // lines hold nothing back: done at once.
  Status Flush(uint32_t standstillMs, size_t* unsent = nullptr);
  // Waits until received bytes are waiting, sleeping in the kernel until they
  // arrive: their number, or 0 once more than limitMs have passed.
  size_t WaitForInput(uint32_t limitMs);
  // Bytes received and waiting to be read (FIONREAD). A look for an answer:
  // a network line first sends what it holds back, as do the reads and waits.
  size_t InputWaiting() const;
  // Bytes queued and not yet sent (TIOCOUTQ). A pseudo-terminal always reads
  // 0: what its other side has not read yet cannot be seen from this side.
  // A USB printer reads 0, a network printer its send queue and what the
  // line holds back.
  size_t OutputPending() const;
  // Reads what is waiting, at most buffer.size() bytes; never waits.
  size_t ReadWaiting(std::span<uint8_t> buffer);

  const std::string& DevicePath() const { return path_; }
  // Why the open line can carry no more bytes (the printer closed the
  // connection, was unplugged), named by its device; nothing while it can.
  // Reads and waits for input then end without bytes.
  std::optional<Error> Lost() const;
  // The descriptor to wait on (-1 while closed).
  int Fd() const;
  // The output speed in force, in bits per second; nothing while closed.
  std::optional<uint32_t> BaudInForce() const;

 private:
  // The device path, or "serial line" before any was given.
  std::string Subject() const;
  Error Failure(std::string what, std::string reason) const;
  Status OpenWith(const std::string& devicePath, const LineSettings* settings, uint32_t baud, int dataBits);
  Status WaitUntilSent(uint32_t limitMs, bool standstill, size_t* unsent);
  std::unique_ptr<serial_detail::LineDevice> device_;
  // A network line's bytes held back to fill a segment (see held_output.h).
  std::shared_ptr<serial_detail::HeldOutput> held_;
  bool writeTimedOut_ = false;
  uint64_t stalls_ = 0;  // of writes without held output, and of held output closed
  std::string path_;
};

}  // namespace tovek
