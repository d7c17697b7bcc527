#include "simulator/parallel_side.h"

namespace tovek::vprinter {
namespace {

constexpr uint8_t kStrobe = 0x01, kAutoFeed = 0x02, kSelectIn = 0x08;
constexpr uint8_t kNotBusy = 0x80, kAckLine = 0x40, kSelect = 0x10, kNoError = 0x08;
constexpr uint8_t kUnusedBits = 0x07;  // read as 1 on most ports

// A nibble on the status lines: bit 0 -> bit 3, 1 -> 4, 2 -> 5, 3 -> bit 7 inverted.
uint8_t NibbleStatus(uint8_t nibble) {
  uint8_t s = static_cast<uint8_t>(((nibble & 0x07) << 3) | kUnusedBits);
  if (!(nibble & 0x08)) s |= 0x80;
  return s;
}

}  // namespace

ParallelPrinter::ParallelPrinter(PrinterEngine& engine) : engine_(engine) { engine_.SetParallelLink(true); }

void ParallelPrinter::SetSwitchedOff(bool off) {
  std::lock_guard lock(mutex_);
  off_ = off;
  phase_ = Phase::Forward;
}

void ParallelPrinter::SetStatusRun(std::optional<std::vector<uint8_t>> run) {
  std::lock_guard lock(mutex_);
  run_ = std::move(run);
}

void ParallelPrinter::SetBusyReads(int reads) {
  std::lock_guard lock(mutex_);
  busyReads_ = reads < 0 ? 0 : reads;
}

uint64_t ParallelPrinter::BytesReceived() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

uint64_t ParallelPrinter::ReverseTransfers() {
  std::lock_guard lock(mutex_);
  return transfers_;
}

uint8_t ParallelPrinter::ReadRegister(ParallelRegister reg) {
  std::lock_guard lock(mutex_);
  switch (reg) {
    case kDataRegister: return data_;
    case kControlRegister: return control_;
    default: return StatusLocked();
  }
}

uint8_t ParallelPrinter::StatusLocked() {
  if (off_) return kUnusedBits;  // BUSY on, ACK low, fault: nobody home
  switch (phase_) {
    case Phase::Forward: {
      uint8_t s = kAckLine | kSelect | kNoError | kUnusedBits;
      if (busyLeft_ > 0) {
        --busyLeft_;
      } else if (!engine_.Programming()) {  // BUSY while the printer programs its flash
        s |= kNotBusy;
      }
      return s;
    }
    case Phase::Reverse:
      if (control_ & kAutoFeed) return presented_;  // nibble valid, ACK low
      // Between nibbles and after a byte: bit 3 low while another byte follows.
      return static_cast<uint8_t>(kNotBusy | kAckLine | kSelect | kUnusedBits |
                                  (!highNibbleNext_ && index_ < sending_.size() ? 0 : kNoError));
    case Phase::Ending:
      return static_cast<uint8_t>(kNotBusy | kSelect | kNoError | kUnusedBits | (ack_ ? kAckLine : 0));
  }
  return kUnusedBits;
}

void ParallelPrinter::WriteRegister(ParallelRegister reg, uint8_t value) {
  std::unique_lock lock(mutex_);
  if (reg == kDataRegister) {
    data_ = value;
    return;
  }
  if (reg != kControlRegister) return;
  const uint8_t old = control_;
  control_ = value;
  if (off_) return;
  auto rises = [&](uint8_t bit) { return !(old & bit) && (value & bit); };
  switch (phase_) {
    case Phase::Forward:
      if (!rises(kStrobe)) return;
      if (value & kAutoFeed) {
        // Negotiation (the data lines hold the mode request): reverse transfer
        // of what the printer has to say.
        std::vector<uint8_t> answers = engine_.TakeAnswers(true);
        sending_ = run_ ? *run_ : answers;
        index_ = 0;
        highNibbleNext_ = false;
        presented_ = NibbleStatus(0);
        phase_ = Phase::Reverse;
        ++transfers_;
        return;
      }
      ++bytes_;
      busyLeft_ = busyReads_;
      {
        const uint8_t byte = data_;
        lock.unlock();  // the engine has its own lock
        // A parallel byte is taken when it is strobed: the line is empty
        // before and after it, so the silence of a stalled command is exact.
        engine_.Poll();
        engine_.Receive(std::span<const uint8_t>(&byte, 1));
        engine_.Poll();
      }
      return;
    case Phase::Reverse:
      if (rises(kSelectIn)) {
        phase_ = Phase::Ending;
        ack_ = false;
        return;
      }
      if (rises(kAutoFeed)) {
        const uint8_t byte = index_ < sending_.size() ? sending_[index_] : 0;
        presented_ = NibbleStatus(highNibbleNext_ ? byte >> 4 : byte & 0x0F);
        presented_ &= static_cast<uint8_t>(~kAckLine);
        if (highNibbleNext_) ++index_;
        highNibbleNext_ = !highNibbleNext_;
      }
      return;
    case Phase::Ending:
      if (rises(kAutoFeed)) {
        ack_ = true;
        phase_ = Phase::Forward;
      }
      return;
  }
}

}  // namespace tovek::vprinter
