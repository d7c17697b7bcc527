// The forward handshake of a printer port, shared by every writer of the
// toolkit: wait until the printer is ready (BUSY low), put the byte on the
// data lines, pulse the strobe. Each writer chooses its order and its bound.
#pragma once

#include <cstdint>

namespace tovek {

// Status register bit 7: 1 when the printer can take the next byte (the
// register shows the BUSY line inverted).
inline constexpr uint8_t kStatusNotBusy = 0x80;
// Control register values of the strobe pulse, select-in held active.
inline constexpr uint8_t kControlStrobeOn = 0x09;
inline constexpr uint8_t kControlStrobeOff = 0x08;

// Reads the status register of the port at base (0x378 or 0x278) until
// (status & mask) == value, for at most boundMs of the platform clock; a bound
// of 0 gives one look. A few reads at full speed catch the short busy spell
// after a strobe; after them the wait sleeps 1 ms between reads, so a printer
// that stays busy costs no CPU and the bound holds under any clock. True when
// the condition was met.
bool WaitForStatus(uint16_t base, uint8_t mask, uint8_t value, uint32_t boundMs);

// Waits until the printer is ready for the next byte (status bit 7 set).
inline bool WaitUntilNotBusy(uint16_t base, uint32_t boundMs) {
  return WaitForStatus(base, kStatusNotBusy, kStatusNotBusy, boundMs);
}

// The strobe pulse: kControlStrobeOn, then at once kControlStrobeOff.
void Strobe(uint16_t base);

}  // namespace tovek
