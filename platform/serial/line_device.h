// The devices behind a SerialLine (internal to platform/serial): a tty through
// termios, a USB printer-class device, a raw TCP connection. SerialLine keeps
// the bounds (how long a write, a drain or a wait for input may take) and
// names the device in a failure; a device only moves bytes and answers counts
// without waiting, and its failures give only the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial/line_kind.h"
#include "platform/serial/serial_line.h"

namespace tovek::serial_detail {

class LineDevice {
 public:
  explicit LineDevice(int fd) : fd_(fd) {}
  virtual ~LineDevice();
  LineDevice(const LineDevice&) = delete;
  LineDevice& operator=(const LineDevice&) = delete;

  int Fd() const { return fd_; }
  virtual LineKind Kind() const = 0;

  // Raw mode after opening (keepFraming: parity and stop bits as found).
  virtual Status MakeRaw(bool keepFraming);
  virtual Status Configure(const LineSettings& settings) = 0;
  virtual Status ConfigureBaud(uint32_t baud, int dataBits) = 0;
  virtual std::optional<uint32_t> BaudInForce() const = 0;

  // Hands over what the device takes now: the count, 0 when it takes nothing
  // now (WaitReady for output), -1 with errno when it failed.
  virtual std::ptrdiff_t WriteSome(const uint8_t* bytes, size_t count) = 0;
  // Sleeps on the platform clock until the device can take bytes (forOutput)
  // or has received some, at most ms: kReady, kTimedOut, or kGone when it hung
  // up or failed. The default waits on the descriptor (Linux).
  enum Readiness { kTimedOut = 0, kReady = 1, kGone = 2 };
  virtual Readiness WaitReady(bool forOutput, uint32_t ms);
  // What one segment of the connection carries, where the device sends in
  // segments with a header each (a network connection): the line then holds
  // written bytes back until a segment is full or the program waits (see
  // held_output.h). 0: every write goes out as it comes.
  virtual size_t SegmentSize() const { return 0; }
  // Looks, without waiting, whether the other end has gone (Lost() says so
  // then): what a line that holds bytes back asks before it takes the first
  // byte of a segment, as it hands nothing over that would tell.
  virtual void CheckConnection() {}
  // Sleeps until the device may take bytes again, at most ms of real time
  // (not the platform clock): the wait of the thread that sends held bytes.
  virtual void AwaitWritable(uint32_t ms);
  // Bytes the driver still holds (the output count callers see).
  virtual size_t OutputPending() const = 0;
  // Bytes not yet on their way, for a drain (a UART counts its transmitter).
  virtual size_t Unsent() { return OutputPending(); }
  // Sleeps until `pending` unsent bytes may have gone, at most maxMs: a tty
  // for their line time, a socket in the kernel until its queue is sent.
  virtual void AwaitSent(size_t pending, uint32_t maxMs) = 0;
  // Received bytes that a read takes at once.
  virtual size_t InputWaiting() = 0;
  // The same right after a wait found the device ready to read (which has
  // done what a look does first).
  virtual size_t InputAfterWait() { return InputWaiting(); }
  // At most buffer.size() received bytes, never waiting.
  virtual size_t Read(std::span<uint8_t> buffer) = 0;
  // Why the device can carry no more bytes (the printer closed the
  // connection, was unplugged); empty while it can.
  const std::string& Lost() const { return lost_; }

 protected:
  int fd_;
  std::string lost_;
};

// Kinds without line settings: baud rate and framing are checked as on a
// line, kept, and have no effect; the baud rate in force is the one asked for.
class UnframedDevice : public LineDevice {
 public:
  using LineDevice::LineDevice;
  Status Configure(const LineSettings& settings) override;
  Status ConfigureBaud(uint32_t baud, int dataBits) override;
  std::optional<uint32_t> BaudInForce() const override { return baud_; }
  void AwaitSent(size_t, uint32_t maxMs) override;

 private:
  std::optional<uint32_t> baud_;
};

// A failure gives the reason only (the caller names the device).
using OpenedDevice = Result<std::unique_ptr<LineDevice>>;
OpenedDevice OpenTty(const std::string& path);
OpenedDevice OpenUsbPrinter(const std::string& path);
OpenedDevice OpenTcp(const std::string& host, uint16_t port, uint32_t boundMs);

// "tcp://": the scheme of a network printer's device path.
inline constexpr std::string_view kTcpScheme = "tcp://";
// Reads "tcp://HOST[:PORT]" (see line_kind.h).
Result<LineDeviceName> ParseTcpDevice(std::string_view device);
// The abstract socket name that the lines of this machine to host:port take turns on.
std::string TcpLockName(const std::string& host, uint16_t port);
// strerror's text.
std::string ErrnoText(int error);
// strerror's text starting in lower case ("connection refused").
std::string PlainErrnoText(int error);
// True for the rates with a termios constant.
bool IsStandardBaudRate(uint32_t baud);
// Checks data bits and baud rate as every kind does.
Status CheckLineSpeed(uint32_t baud, int dataBits);
// A failure of a device: its reason.
inline Error Refusal(std::string reason) { return Error{{}, {}, std::move(reason)}; }

}  // namespace tovek::serial_detail
