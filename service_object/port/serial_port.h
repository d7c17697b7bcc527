// The service object's serial port: one byte at a time, reads that never wait.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"
#include "platform/serial/serial_line.h"

namespace tovek::so {

class SerialPort {
 public:
  // Opens "COM<portNumber>" (resolved through the COM port map) with baudRate
  // and 8 data bits; parity and stop bits stay as the line had them. On an open
  // port returns true at once and keeps the first settings. False when no
  // device is tried (a baud rate of 0 or less, a port number outside the map)
  // and when the device cannot be opened or configured (no such device, in
  // use, refused, unreachable): then the port stays closed as one whose open
  // failed, until an open succeeds or it is closed.
  bool OpenPort(int portNumber, int baudRate);
  // Closes the port; closing a closed port does nothing. Always true.
  bool ClosePort();
  // Writes the bytes one at a time, each bounded by 1000 ms. A byte that
  // fails or takes longer is dropped and counted in Undelivered(), and the
  // call has stalled: its later bytes, until HandOver or a close ends it,
  // are dropped and counted at once. So a line that stopped taking bytes
  // costs a call one bound, not one a byte (a network line's bytes that stood
  // still at a wait of the call stall it the same way). Returns count (0 when
  // count is 0 or less), or 0 without writing when the port is closed: closed
  // on purpose, the bytes are dropped and not counted; closed because its
  // open failed, they are counted in WrittenWithoutPort().
  LONG WriteBytes(const BYTE* bytes, LONG count);
  // The end of a call, of every method that may have written: hands over
  // what the line holds back (a network line sends in whole segments) within
  // the bound of a byte, what does not go counting in Undelivered(); a call
  // that stalled, or wrote nothing, waits for nothing. The next call tries
  // the line again.
  void HandOver();
  // Moves at most limit received bytes into buffer without waiting for more to
  // arrive. Returns how many; 0 (buffer untouched) when none wait or the port
  // is closed. Bytes beyond limit stay queued.
  LONG ReadWaiting(BYTE* buffer, LONG limit);

  bool IsOpen() const { return open_; }
  // Bytes dropped on an open port because they did not leave within the bound.
  uint64_t Undelivered() const { return undelivered_; }
  // Bytes written while the port was closed because its open failed.
  uint64_t WrittenWithoutPort() const { return withoutPort_; }
  // The device path of the open line (empty while closed).
  const std::string& DevicePath() const { return line_.DevicePath(); }

 private:
  // The call stalled, by its own write or at a wait of it (the line's stall count moved).
  bool StalledNow();
  // The next call starts: nothing written, not stalled.
  void EndCall();

  SerialLine line_;
  bool open_ = false;
  bool openFailed_ = false;
  bool stalled_ = false;        // a byte of this call was not taken within its bound
  bool wrote_ = false;          // this call wrote to the open port
  uint64_t stallsBefore_ = 0;   // the line's stall count when the call began
  uint64_t undelivered_ = 0;
  uint64_t withoutPort_ = 0;
};

}  // namespace tovek::so
