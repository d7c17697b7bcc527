// Output that a network line holds back so that it leaves in whole segments
// (internal to platform/serial).
//
// The setup tool's download protocol and the service object's port layer
// write a byte at a time, as a serial line takes them. On a TCP connection
// each write handed over at once is a segment with 40 or more bytes of
// headers, which the printer has to take and acknowledge. SerialLine keeps a
// network line's bytes here instead and hands them to the device
//   - as soon as they fill a segment (whole segments of a large write go
//     straight through);
//   - when the program waits for an answer: WaitForInput, a read, a look at
//     the input count;
//   - before the thread that wrote them waits on the platform clock (SleepMs,
//     WaitOn, ...: tovek::BeforeWait), since an answer may depend on them;
//   - at the close;
//   - when nothing more was written for kPauseMs of real time, on a clock
//     that moves by itself: a thread of the line sends them then. On a test's
//     ManualClock time stands still between waits, so that rule waits too,
//     and what leaves when is decided by the program's waits alone.
// A drain waits for what the device has not sent, not for the bytes held
// back, so a drain between two writes costs no segment. Bytes that could not
// be handed over within a write's bound (a printer that stopped reading) are
// the line's queue standing still: the next write hands them over first, a
// drain waits for them, with the bounds and texts of a line without holding.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tovek::serial_detail {

class LineDevice;

// How a hand-over to the device ended.
struct PushResult {
  size_t taken = 0;      // bytes the device took (or, for HeldOutput::Accept, that the line took)
  bool stalled = false;  // the device took nothing for the bound
  int error = 0;         // errno of a failed hand-over; 0 when none failed
};

// Hands bytes to the device, asleep on the platform clock while it takes
// nothing, until it took them all, failed, or took nothing for standstillMs
// (a device that keeps taking bytes, however slowly, is waited for).
PushResult PushOut(LineDevice& device, std::span<const uint8_t> bytes, uint32_t standstillMs);

class HeldOutput : public std::enable_shared_from_this<HeldOutput> {
 public:
  // Real time without a write after which held bytes leave on their own.
  static constexpr uint32_t kPauseMs = 5;

  HeldOutput(LineDevice& device, size_t segment);
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Every use of the device while the line holds output is under this
  // guard: the sending thread shares the device. The guard also tells
  // BeforeWait that this thread is inside the line, whose own waits send
  // what they need. A thread may take it again inside the line's waits (a
  // test clock's hook that looks at the input count): the inner use then
  // sends nothing, since the outer one may be handing the held bytes over.
  class Use {
   public:
    explicit Use(HeldOutput& held);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    HeldOutput& held_;
    std::unique_lock<std::recursive_mutex> lock_;
    const HeldOutput* outer_;
  };

  // The calls below are made under Use.
  // Takes bytes for sending: holds them while they make no segment, hands
  // whole segments to the device within standstillMs each. `taken` is what
  // the line took (held or handed over); short of all when the bytes held
  // before could not go, or a segment could not, which then stays queued.
  // Refused (EBUSY) inside another use of the line on this thread.
  PushResult Accept(std::span<const uint8_t> bytes, uint32_t standstillMs);
  // Hands everything held to the device, within standstillMs. Without a
  // bound (0: a wait, a read or a close of the program) within the bound of
  // the last write; but once the held bytes stood still at a bound, only what
  // the device takes now: a full queue costs the program's waits and reads
  // nothing more, and the next write tries it again for its bound.
  PushResult SendHeld(uint32_t standstillMs = 0);
  // Bytes a drain waits for besides the device's: those that stood still
  // at a write (handed over now where the device takes them), else none.
  size_t Stuck();
  // True when bytes went to the device since a drain last found it had
  // sent all: only then has the device anything unsent to ask about.
  bool HandedOver() const { return handedOver_; }
  void Drained() { handedOver_ = false; }
  size_t Held() const { return held_.size(); }
  // Hand-overs that stood still at their bound so far, at a write or at a
  // wait or a read of the program.
  uint64_t Stalls() const { return stalls_.load(std::memory_order_relaxed); }
  // Sends what is held within its bound; the device is not used again.
  void Close();

  // Stops the sending thread (not under Use).
  void Stop();

  // BeforeWait's part: the lines this thread wrote to hand over what they hold.
  static void SendForThisThread();

 private:
  void Hold(std::span<const uint8_t> bytes);
  void Wrote(uint32_t standstillMs);
  void Taken(size_t count);
  // Hands over what the device takes now without waiting.
  void SendNow();
  void Run();

  LineDevice& device_;
  const size_t segment_;
  std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  int depth_ = 0;  // uses under way on the thread that has the lock
  std::vector<uint8_t> held_;
  bool stalled_ = false;     // held bytes stood still at a hand-over's bound
  std::atomic<uint64_t> stalls_{0};
  bool handedOver_ = false;  // bytes went to the device since it was last found sent
  bool closed_ = false;
  bool stop_ = false;
  bool movingClock_ = true;  // the last write was made on a clock that moves by itself
  uint32_t standstillMs_ = 5000;
  std::chrono::steady_clock::time_point lastWrite_{};
  std::thread sender_;
};

}  // namespace tovek::serial_detail
