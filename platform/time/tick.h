// Time services: the millisecond tick count, sleeping and the tone.
//
// Everything in the toolkit that waits takes its time from here. The clock is
// replaceable so that tests can run the toolkit's long fixed waits (10 s for an
// answer, 9 s of programming) without spending real time. The names differ
// from the system's GetTickCount, Sleep and Beep (on Windows the real clock
// calls GetTickCount64, Sleep and Beep): code that waits goes through the clock
// in force, never around it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tovek {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
uint32_t TickCount();
// Suspends the calling thread for the given milliseconds (as measured by the current clock).
void SleepMs(uint32_t milliseconds);
// Sounds a tone (the system's Beep on Windows; terminal bell or PC speaker
// where possible on Linux) and returns once its duration is over. Never fails.
void BeepTone(uint32_t frequency, uint32_t duration);

// What a wait for a line waits on. Linux: a descriptor with poll(2) events,
// and the descriptor's poll flags as the outcome (0: the time passed).
// Windows: an event handle (a HANDLE), and 1 when it was signalled, 0 when
// the time passed.
#if defined(_WIN32)
struct WaitTarget {
  void* handle;
};
#else
struct WaitTarget {
  int fd;
  short events;
};
#endif

// The source of time behind TickCount and SleepMs.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a 64-bit scale; TickCount reports the low 32 bits.
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Sleeps for microseconds where the clock can (the real one); the default
  // rounds up to whole milliseconds of SleepMs, so a test clock moves as before.
  virtual void SleepUs(uint64_t us);
  // Waits until the target is ready or ms have passed on this clock. Returns
  // what is ready (see WaitTarget): 0 when the time passed; on Linux an error
  // or hang-up (POLLERR, POLLHUP, POLLNVAL) can end the wait early.
  // The default looks at the target between 1 ms sleeps of SleepMs.
  virtual short Wait(WaitTarget target, uint32_t ms);
  // False for a clock that moves only when someone sleeps on it or a test
  // moves it (ManualClock): nothing then counts on time passing by itself.
  virtual bool MovesOnItsOwn() const { return true; }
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
// descriptor (an event handle) moves it 1 ms at a time, each step after a real pause of
// realMicrosPerSleep spent waiting on it, so the wait ends at
// once when it gets ready and a silent one costs one call per
// simulated millisecond.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 0, uint32_t realMicrosPerSleep = 50);
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  short Wait(WaitTarget target, uint32_t ms) override;
  bool MovesOnItsOwn() const override { return false; }
  // Waits on targets so far (each ends after at most one step per millisecond).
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

// A clock that runs `factor` times faster than real time: SleepMs(ms) sleeps
// ms/factor real milliseconds. Good for end-to-end tests against another
// process whose answers need real time to arrive.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor);
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  short Wait(WaitTarget target, uint32_t ms) override;

 private:
  double factor_;
  uint64_t startRealUs_;
};

// Waits on the current clock (see Clock::Wait): the real clock sleeps in
// poll(2) (Linux) or WaitForSingleObject (Windows) until the target is ready
// or ms have passed.
short WaitOn(WaitTarget target, uint32_t ms);
#if !defined(_WIN32)
inline short WaitOnFd(int fd, short events, uint32_t ms) { return WaitOn(WaitTarget{fd, events}, ms); }
#endif

// Sleeps on the current clock for microseconds (see Clock::SleepUs): what a
// wait for a few bytes to leave a fast line needs, well under a millisecond.
void SleepMicros(uint64_t us);

// What is done before the calling thread waits: SleepMs, WaitOn, SleepMicros
// and BeepTone call it first. The serial layer hooks itself in so that a
// network line hands over the bytes it holds back to fill a segment, and the
// printer can answer while the program waits. Code that waits outside the
// clock for what a printer does (a test waiting in real time for the bytes
// to arrive) calls BeforeWait itself. One hook per process; nullptr removes it.
void BeforeWait();
using BeforeWaitHook = void (*)();
void SetBeforeWaitHook(BeforeWaitHook hook);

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

// How BeepTone makes its sound; tests can install their own to see every tone.
// BeepTone calls the sink and then waits the tone's duration on the current clock.
// An empty sink restores the built-in sound.
using BeepSink = std::function<void(uint32_t frequency, uint32_t duration)>;
BeepSink SetBeepSink(BeepSink sink);

}  // namespace tovek
