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
  // failed (OpenFailed()), until an open succeeds or it is closed.
  bool OpenPort(int portNumber, int baudRate);
  // Closes the port; closing a closed port does nothing. Always true.
  bool ClosePort();
  // Writes the bytes one at a time, each bounded by 1000 ms. A byte that
  // fails or takes longer is dropped, and the call has stalled: its later
  // bytes, until HandOver or a close ends it, are dropped at once. So a line
  // that stopped taking bytes costs a call one bound, not one a byte (a
  // network line's bytes that stood still at a wait of the call stall it the
  // same way). Returns how many were delivered (0 when count is 0 or less),
  // or 0 without writing when the port is closed.
  LONG WriteBytes(const BYTE* bytes, LONG count);
  // The end of a call, of every method that may have written: hands over
  // what the line holds back (a network line sends in whole segments) within
  // the bound of a byte; a call that stalled, or wrote nothing, waits for
  // nothing. False when the call stalled or some of what the line held does
  // not go. The next call tries the line again.
  bool HandOver();
  // Moves at most limit received bytes into buffer without waiting for more to
  // arrive. Returns how many; 0 (buffer untouched) when none wait or the port
  // is closed. Bytes beyond limit stay queued.
  LONG ReadWaiting(BYTE* buffer, LONG limit);

  bool IsOpen() const { return open_; }
  // Closed because its last open was tried and failed; false once an open
  // succeeds or the port is closed on purpose.
  bool OpenFailed() const { return openFailed_; }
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
};

}  // namespace tovek::so
