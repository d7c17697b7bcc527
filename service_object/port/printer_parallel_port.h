// The service object's parallel port: bytes out with the BUSY / strobe
// handshake, and the printer status read back in nibble mode.
//
// Every wait is bounded (the printer may be switched off or absent):
//   - before each strobe, BUSY must clear within kBusyBoundMs; when it does not,
//     the byte stays on the data lines but is not strobed, i.e. it is dropped,
//     and the port counts as stalled: the following bytes are dropped at once,
//     after one look at BUSY, until a byte finds the printer ready again. So a
//     switched-off printer costs one bound, not one bound for every byte of a
//     receipt;
//   - each of the two ACK waits that end the reverse transfer gives up after
//     kAckBoundMs and the transfer ends with what was received;
//   - a reverse transfer stores at most four bytes and ends after the fourth.
// A status read whose request could not be sent (BUSY never cleared) skips the
// reverse transfer and says so. Either way the caller sees 0x1E ("cover open")
// when nothing usable came back.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"

namespace tovek::so {

enum class Lpt { Lpt1 = 1, Lpt2 = 2 };

// The answer to a status request.
struct StatusAnswer {
  BYTE status;     // 0x1E when nothing usable came back
  bool delivered;  // the request reached the printer (BUSY cleared in time)
};

class ParallelPort {
 public:
  static constexpr uint32_t kBusyBoundMs = 2000;
  static constexpr uint32_t kAckBoundMs = 1000;

  // Writes each byte with the strobe handshake. Returns false when at least
  // one byte was dropped because BUSY did not clear in time.
  bool WriteBytes(Lpt port, const BYTE* bytes, LONG count);
  // Sends DLE EOT 1 and reads the answer in nibble mode. LPT1 answers with the
  // first byte received if it is 0x16 or 0x12; LPT2 with the last of the four
  // stored bytes that is 0x16, 0x12 or 0x1E. Otherwise 0x1E.
  StatusAnswer ReadStatus(Lpt port);

  // True after a byte was dropped on the port, until one finds the printer ready.
  bool Stalled(Lpt port) const { return stalled_[Index(port)]; }

 private:
  static int Index(Lpt port) { return port == Lpt::Lpt1 ? 0 : 1; }
  bool stalled_[2] = {false, false};
};

}  // namespace tovek::so
