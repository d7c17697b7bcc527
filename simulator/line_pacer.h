// The timing of one direction of a UART line: ten bit times a byte (8N1).
// A run of bytes that follow each other without a gap takes exactly its byte
// count times the byte time, counted from the run's start against a monotonic
// clock; nothing is rounded per byte. A byte that comes after the line was
// idle starts a new run and is complete one byte time after it started.
#pragma once

#include <cstdint>

#include "platform/time/tick.h"

namespace tovek::vprinter {

// Microseconds of the platform clock: the real monotonic clock at full
// precision, a test's clock (ManualClock, ScaledClock) at its milliseconds.
uint64_t LineMicros();

class LinePacer {
 public:
  explicit LinePacer(uint32_t baud) : baud_(baud) {}
  bool Paced() const { return baud_ > 0; }
  // Microseconds a byte takes on the line (ten bit times), as a fraction.
  double ByteMicros() const { return baud_ ? 1e7 / baud_ : 0; }

  // Bytes are waiting to go over the line from nowUs on; a new run starts if
  // the line was idle.
  void Begin(uint64_t nowUs) {
    if (running_) return;
    running_ = true;
    startUs_ = nowUs;
    bytes_ = 0;
  }
  // No more bytes are waiting: the next one starts a new run.
  void Idle() { running_ = false; }
  bool Running() const { return running_; }
  // Bytes of the current run complete by nowUs and not yet taken.
  uint64_t Complete(uint64_t nowUs) const {
    if (!running_ || nowUs <= startUs_) return 0;
    const uint64_t done = (nowUs - startUs_) * baud_ / 10'000'000u;
    return done > bytes_ ? done - bytes_ : 0;
  }
  void Took(uint64_t n) { bytes_ += n; }
  // When the last byte taken in this run was complete on the line.
  uint64_t LastTakenDoneUs() const { return startUs_ + (bytes_ * 10'000'000u + baud_ - 1) / baud_; }
  // When the next byte of the run is complete.
  uint64_t NextByteUs() const { return startUs_ + ((bytes_ + 1) * 10'000'000u + baud_ - 1) / baud_; }

 private:
  uint32_t baud_;
  bool running_ = false;
  uint64_t startUs_ = 0;
  uint64_t bytes_ = 0;  // taken in this run
};

}  // namespace tovek::vprinter
