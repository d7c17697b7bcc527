// The host's side of the parallel port, written from how the toolkit drives
// it: byte output with the busy/strobe handshake and the nibble-mode status
// read. Every wait is bounded so that a printer that never answers ends the
// read instead of hanging the test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/parallel/parallel_port.h"

namespace tovek::test {

constexpr int kMaxPolls = 2000;

// False when the printer stayed busy.
inline bool SendParallelByte(uint16_t base, uint8_t byte) {
  Out32(base, byte);
  int polls = 0;
  while (!(Inp32(base + 1) & 0x80)) {
    if (++polls > kMaxPolls) return false;
  }
  Out32(base + 2, 0x09);
  Out32(base + 2, 0x08);
  return true;
}

inline bool SendParallel(uint16_t base, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    if (!SendParallelByte(base, b)) return false;
  }
  return true;
}

struct NibbleRead {
  std::array<uint8_t, 4> buffer{};
  int bytes = 0;
  bool timedOut = false;
};

inline NibbleRead ReadStatusNibbles(uint16_t base) {
  NibbleRead r;
  r.timedOut = !SendParallel(base, {0x10, 0x04, 0x01});
  const uint16_t status = base + 1, control = base + 2;
  auto setControl = [&](uint8_t andMask, uint8_t orMask) {
    Out32(control, static_cast<uint8_t>((Inp32(control) & andMask) | orMask));
  };
  auto nibble = [&](uint8_t s) {
    return static_cast<uint8_t>(((s >> 3) & 0x01) | ((s >> 3) & 0x02) | ((s >> 3) & 0x04) | ((s & 0x80) ? 0 : 0x08));
  };
  Out32(base, 0x00);
  setControl(0xF1, 0x06);
  setControl(0xFF, 0x01);
  setControl(0xFC, 0x00);
  for (;;) {
    setControl(0xFF, 0x02);
    uint8_t low = nibble(static_cast<uint8_t>(Inp32(status)));
    setControl(0xFD, 0x00);
    setControl(0xFF, 0x02);
    uint8_t high = nibble(static_cast<uint8_t>(Inp32(status)));
    setControl(0xFD, 0x00);
    if (r.bytes < 4) r.buffer[static_cast<size_t>(r.bytes)] = static_cast<uint8_t>(high << 4 | low);
    ++r.bytes;
    if (Inp32(status) & 0x08) break;
    if (r.bytes >= 16) {  // a printer that never stops sending
      r.timedOut = true;
      break;
    }
  }
  setControl(0xFF, 0x08);
  int polls = 0;
  while ((Inp32(status) & 0x40) && ++polls <= kMaxPolls) {
  }
  r.timedOut |= polls > kMaxPolls;
  setControl(0xFF, 0x02);
  polls = 0;
  while (!(Inp32(status) & 0x40) && ++polls <= kMaxPolls) {
  }
  r.timedOut |= polls > kMaxPolls;
  setControl(0xFD, 0x00);
  return r;
}

inline bool IsStatus(uint8_t b) { return b == 0x16 || b == 0x12 || b == 0x1E; }

// LPT1 takes the first byte; LPT2 the last valid one of the four.
inline uint8_t Lpt1Result(const NibbleRead& r) { return IsStatus(r.buffer[0]) && r.buffer[0] != 0x1E ? r.buffer[0] : 0x1E; }
inline uint8_t Lpt2Result(const NibbleRead& r) {
  uint8_t result = 0x1E;
  for (uint8_t b : r.buffer) {
    if (IsStatus(b)) result = b;
  }
  return result;
}

}  // namespace tovek::test
