#include "platform/parallel/handshake.h"

#include "platform/parallel/parallel_port.h"
#include "platform/time/tick.h"

namespace tovek {
namespace {

// Reads at full speed before the wait starts sleeping between reads.
constexpr int kSpinReads = 200;

}  // namespace

bool WaitForStatus(uint16_t base, uint8_t mask, uint8_t value, uint32_t boundMs) {
  const uint16_t status = static_cast<uint16_t>(base + kStatusRegister);
  const uint32_t start = tovek::TickCount();
  for (int reads = 0;; ++reads) {
    if ((Inp32(status) & mask) == value) return true;
    if (tovek::TickCount() - start >= boundMs) return false;
    if (reads >= kSpinReads) tovek::SleepMs(1);
  }
}

void Strobe(uint16_t base) {
  const uint16_t control = static_cast<uint16_t>(base + kControlRegister);
  Out32(control, kControlStrobeOn);
  Out32(control, kControlStrobeOff);
}

}  // namespace tovek
