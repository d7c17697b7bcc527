// Time services: the replaceable process-wide clock, its test clocks, sleeping
// and the tone. What comes from the system is in tick_posix.cpp / tick_win.cpp.
#include "platform/time/tick.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/time/tick_native.h"

namespace tovek {

using time_native::BuiltInBeep;
using time_native::MonotonicMicros;
using time_native::RealSleepMicros;
using time_native::WaitMicros;

namespace {

// Keeps one process-wide clock pointer, one pre-wait hook and one tone sink, and sends the free
// functions for time, sleeping, waiting and tones through them. Functions that wait run the hook
// first and then call the clock in force, where a null pointer stands for the real clock.
// ManualClock holds its own time under a mutex, while ScaledClock computes its time from the real
// monotonic counter. The two pointers can be atomics, but the sink is a std::function and needs
// its mutex.
std::atomic<Clock*> g_clock{nullptr};
std::atomic<BeforeWaitHook> g_beforeWait{nullptr};

std::mutex g_beepMutex;
BeepSink g_beepSink;  // empty: the built-in sound

}  // namespace

short Clock::Wait(WaitTarget target, uint32_t ms) {
  const uint64_t start = NowMs();
  for (;;) {
    // Looking before checking the time gives a zero timeout one look, and still reports a target
    // that became ready during the last sleep.
    if (const short ready = WaitMicros(target, 0)) return ready;
    if (NowMs() - start >= ms) return 0;
    SleepMs(1);
  }
}

void BeforeWait() {
  if (const BeforeWaitHook hook = g_beforeWait.load(std::memory_order_acquire)) hook();
}

void SetBeforeWaitHook(BeforeWaitHook hook) { g_beforeWait.store(hook, std::memory_order_release); }

short WaitOn(WaitTarget target, uint32_t ms) {
  BeforeWait();
  return CurrentClock().Wait(target, ms);
}

void Clock::SleepUs(uint64_t us) {
  // Rounds up so that a short sleep still moves the clock: 1 us becomes 1 ms and 1001 us becomes 2
  // ms. The cap keeps the narrowing to 32 bits from wrapping.
  SleepMs(static_cast<uint32_t>(std::min<uint64_t>((us + 999) / 1000, UINT32_MAX)));
}

void SleepMicros(uint64_t us) {
  BeforeWait();
  CurrentClock().SleepUs(us);
}

Clock* SetClock(Clock* clock) {
  Clock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
  // A null previous value is returned as the real clock's address, so a caller can hand the result
  // straight back to SetClock, as ScopedClock does. The pointer is not owned: an installed clock
  // must outlive its time in force.
  return previous ? previous : &RealClock();
}

Clock& CurrentClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : RealClock();
}

// ManualClock ---------------------------------------------------------------

struct ManualClock::Impl {
  std::mutex mutex;
  uint64_t now = 0;
  uint32_t realMicrosPerSleep = 0;
  uint64_t fdWaits = 0;
  std::function<void(uint64_t)> hook;
};

ManualClock::ManualClock(uint64_t startMs, uint32_t realMicrosPerSleep) : impl_(std::make_unique<Impl>()) {
  impl_->now = startMs;
  impl_->realMicrosPerSleep = realMicrosPerSleep;
}

ManualClock::~ManualClock() = default;

uint64_t ManualClock::NowMs() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->now;
}

void ManualClock::SleepMs(uint32_t ms) {
  uint64_t now;
  uint32_t pause;
  std::function<void(uint64_t)> hook;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->now += ms;
    now = impl_->now;
    pause = impl_->realMicrosPerSleep;
    // The hook is copied under the lock and called after its release, so it may call NowMs or
    // Advance on this clock without deadlocking on the non-recursive mutex.
    hook = impl_->hook;
  }
  // A short real pause lets other threads and processes (a virtual printer)
  // make progress while a caller spins on this clock.
  RealSleepMicros(pause);
  if (hook) hook(now);
}

short ManualClock::Wait(WaitTarget target, uint32_t ms) {
  uint32_t pause;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ++impl_->fdWaits;
    pause = impl_->realMicrosPerSleep;
  }
  for (uint32_t waited = 0;; ++waited) {
    // With ms = 3 the target is looked at four times: three looks that may pause, each followed by
    // a 1 ms step, then a last one without a pause. The clock has then moved exactly 3 ms.
    if (const short ready = WaitMicros(target, waited < ms ? pause : 0)) return ready;
    if (waited >= ms) return 0;
    uint64_t now;
    std::function<void(uint64_t)> hook;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      now = ++impl_->now;
      hook = impl_->hook;
    }
    if (hook) hook(now);
  }
}

uint64_t ManualClock::FdWaits() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->fdWaits;
}

void ManualClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->now += ms;
}

void ManualClock::Set(uint64_t ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->now = ms;
}

void ManualClock::OnSleep(std::function<void(uint64_t nowMs)> hook) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->hook = std::move(hook);
}

// ScaledClock ---------------------------------------------------------------

ScaledClock::ScaledClock(double factor)
    : factor_(factor > 0 ? factor : 1.0), startRealUs_(MonotonicMicros()) {}

uint64_t ScaledClock::NowMs() {
  const double realUs = static_cast<double>(MonotonicMicros() - startRealUs_);
  return static_cast<uint64_t>(realUs * factor_ / 1000.0);
}

void ScaledClock::SleepMs(uint32_t ms) {
  // Sleep until the scaled time has really moved on by ms, so that NowMs after
  // the sleep is never short of the time asked for.
  const uint64_t target = NowMs() + ms;
  for (;;) {
    const uint64_t now = NowMs();
    if (now >= target) break;
    const double realUs = static_cast<double>(target - now) * 1000.0 / factor_;
    // At factor 10, 5 ms left gives 500 real microseconds, plus 1. The extra one makes up for the
    // truncation, which could otherwise turn a small remainder into a mere yield.
    RealSleepMicros(static_cast<uint64_t>(realUs) + 1);
  }
}

short ScaledClock::Wait(WaitTarget target, uint32_t ms) {
  const uint64_t end = NowMs() + ms;
  for (;;) {
    const uint64_t now = NowMs();
    // Zero marks the final look once the end has passed. Before that the added 1 keeps the value
    // above zero, so an early return without a result loops again instead of counting as a
    // timeout.
    const uint64_t realUs = now >= end ? 0 : static_cast<uint64_t>((end - now) * 1000.0 / factor_) + 1;
    const short ready = WaitMicros(target, realUs);
    if (ready != 0 || realUs == 0) return ready;
  }
}

BeepSink SetBeepSink(BeepSink sink) {
  std::lock_guard<std::mutex> lock(g_beepMutex);
  BeepSink previous = std::move(g_beepSink);
  g_beepSink = std::move(sink);
  return previous;
}

uint32_t TickCount() { return static_cast<uint32_t>(CurrentClock().NowMs()); }

void SleepMs(uint32_t milliseconds) {
  BeforeWait();
  CurrentClock().SleepMs(milliseconds);
}

void BeepTone(uint32_t frequency, uint32_t duration) {
  BeforeWait();
  BeepSink sink;
  {
    std::lock_guard<std::mutex> lock(g_beepMutex);
    // Copied so that the sink runs without the lock held and may itself call SetBeepSink.
    sink = g_beepSink;
  }
  if (sink) {
    sink(frequency, duration);
    SleepMs(duration);
  } else {
    BuiltInBeep(frequency, duration);
  }
}

}  // namespace tovek
