// Time services: the millisecond tick count, Sleep and Beep.
//
// Everything in the toolkit that waits takes its time from here. The clock is
// replaceable so that tests can run the toolkit's long fixed waits (10 s for an
// answer, 9 s of programming) without spending real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
uint32_t GetTickCount();
// Suspends the calling thread for the given milliseconds (as measured by the current clock).
void Sleep(uint32_t milliseconds);
// Sounds a tone (terminal bell or PC speaker where possible) and returns once its
// duration is over. Never fails.
void Beep(uint32_t frequency, uint32_t duration);

namespace tovek {

// The source of time behind GetTickCount and Sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a 64-bit scale; GetTickCount reports the low 32 bits.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Sleeps for microseconds where the clock can (the real one); the default
  // rounds up to whole milliseconds of SleepMs, so a test clock moves as before.
  virtual void SleepUs(uint64_t us);
  // Waits until fd is ready for `events` (poll(2) flags) or ms have passed on
  // this clock. Returns the descriptor's poll flags: 0 when the time passed;
  // an error or hang-up (POLLERR, POLLHUP, POLLNVAL) can end the wait early.
  // The default looks at the descriptor between 1 ms sleeps of SleepMs.
  virtual short WaitFd(int fd, short events, uint32_t ms);
};

// The real monotonic clock; the default.
Clock& RealClock();

// Installs a clock for the whole process (nullptr restores the real clock).
// Returns the clock that was in force.
Clock* SetClock(Clock* clock);
Clock& CurrentClock();

// A clock that only moves when told to, or when someone sleeps on it.
// Sleep advances it by the slept time at once (optionally yielding the thread
// briefly so that other threads and processes make progress). A wait on a
// descriptor moves it 1 ms at a time, each step after a real pause of
// realMicrosPerSleep spent in poll(2) on the descriptor, so the wait ends at
// once when the descriptor gets ready and a silent one costs one call per
// simulated millisecond.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 0, uint32_t realMicrosPerSleep = 50);
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  short WaitFd(int fd, short events, uint32_t ms) override;
  // Waits on descriptors so far (each ends after at most one step per millisecond).
  uint64_t FdWaits();
  void Advance(uint64_t ms);
  void Set(uint64_t ms);
  // Called (outside the clock's lock) after every SleepMs, with the new time.
  void OnSleep(std::function<void(uint64_t nowMs)> hook);
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A clock that runs `factor` times faster than real time: Sleep(ms) sleeps
// ms/factor real milliseconds. Good for end-to-end tests against another
// process whose answers need real time to arrive.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor);
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  short WaitFd(int fd, short events, uint32_t ms) override;

 private:
  double factor_;
  uint64_t startRealUs_;
};

// Waits on a descriptor on the current clock (see Clock::WaitFd): the real
// clock sleeps in poll(2) until fd is ready or ms have passed.
short WaitOnFd(int fd, short events, uint32_t ms);

// Sleeps on the current clock for microseconds (see Clock::SleepUs): what a
// wait for a few bytes to leave a fast line needs, well under a millisecond.
void SleepMicros(uint64_t us);

// Installs a clock for the lifetime of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// How Beep makes its sound; tests can install their own to see every tone.
// Beep calls the sink and then waits the tone's duration on the current clock.
// An empty sink restores the built-in sound.
using BeepSink = std::function<void(uint32_t frequency, uint32_t duration)>;
BeepSink SetBeepSink(BeepSink sink);

}  // namespace tovek
