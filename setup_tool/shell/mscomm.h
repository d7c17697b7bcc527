// The serial comm control of the setup tool: the members the jobs rely on,
// over the platform's serial line. Port n is resolved through the COM port map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/serial_line.h"

namespace kestrova {

class MSComm {
 public:
  MSComm() = default;
  MSComm(const MSComm&) = delete;
  MSComm& operator=(const MSComm&) = delete;

  // Port number (1 = COM1). Takes effect at the next opening.
  int CommPort() const { return commPort_; }
  void CommPort(int port) { commPort_ = port; }

  // Line settings ({115200} for 115200,n,8,1). Take effect at the next opening.
  const tovek::LineSettings& Settings() const { return settings_; }
  void Settings(const tovek::LineSettings& settings) { settings_ = settings; }

  bool PortOpen() const { return line_.IsOpen(); }
  // Opens (true) or closes (false) the port. A failure to open names the port,
  // its device and the reason: "COM3 (/dev/ttyS2): No such file or directory".
  tovek::Status PortOpen(bool open);

  // Queues the bytes for sending in one write. Fails (naming the port as
  // above) when the port is closed or the line refuses them; OutputStalled()
  // then tells a line that stood still (took nothing for the write's bound)
  // from one that failed.
  tovek::Status Output(std::span<const uint8_t> bytes);
  bool OutputStalled() const { return line_.WriteTimedOut(); }
  // Bytes queued and not yet sent.
  size_t OutBufferCount() const;
  // Waits, asleep, until the queued bytes have left; fails (with *unsent)
  // when nothing leaves for more than standstillMs or the port is closed.
  tovek::Status WaitOutputSent(uint32_t standstillMs, size_t* unsent);
  // Bytes received and waiting.
  size_t InBufferCount() const;
  // Waits, asleep, until received bytes are waiting: their count, or 0 once
  // more than limitMs have passed or when the port is closed.
  size_t WaitInput(uint32_t limitMs);
  // Everything waiting, read at once (empty when nothing waits).
  std::vector<uint8_t> Input();

  // "COM3" for port 3.
  std::string PortName() const;
  // The device path behind CommPort, or empty when the port map has none.
  std::string DevicePath() const;
  // The port as a failure names it: "COM3 (/dev/ttyS2)" with the device of
  // the open line (else the one the port map gives), "COM3" without one.
  std::string PortAndDevice() const;

 private:
  tovek::Error NotOpen() const;
  int commPort_ = 1;
  tovek::LineSettings settings_{9600};
  tovek::SerialLine line_;
};

}  // namespace kestrova
