// The time layer on Windows: the system's tick count, Sleep and Beep, and the
// performance counter for waits finer than a tick.
#include <windows.h>

#include "platform/time/tick_native.h"

namespace tovek::time_native {

namespace {

LONGLONG CounterFrequency() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  return frequency;
}

// Waits finer than the system's sleep: the rest of a pause after whole
// milliseconds, yielding the processor between looks at the counter.
bool PassedOrSignalled(uint64_t endUs, HANDLE handle) {
  if (handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return true;
  return MonotonicMicros() >= endUs;
}

class SystemClock : public Clock {
 public:
  uint64_t NowMs() override { return GetTickCount64(); }
  void SleepMs(uint32_t ms) override { ::Sleep(ms); }
  void SleepUs(uint64_t us) override { RealSleepMicros(us); }
  short Wait(WaitTarget target, uint32_t ms) override {
    return WaitForSingleObject(static_cast<HANDLE>(target.handle), ms) == WAIT_OBJECT_0 ? 1 : 0;
  }
};

}  // namespace

uint64_t MonotonicMicros() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const LONGLONG f = CounterFrequency();
  return static_cast<uint64_t>(now.QuadPart / f) * 1000000u +
         static_cast<uint64_t>(now.QuadPart % f) * 1000000u / static_cast<uint64_t>(f);
}

void RealSleepMicros(uint64_t us) {
  if (us == 0) {
    SwitchToThread();
    return;
  }
  const uint64_t end = MonotonicMicros() + us;
  if (us >= 2000) ::Sleep(static_cast<DWORD>(us / 1000 - 1));
  while (!PassedOrSignalled(end, nullptr)) SwitchToThread();
}

short WaitMicros(WaitTarget target, uint64_t us) {
  const HANDLE handle = static_cast<HANDLE>(target.handle);
  if (us >= 1000) {
    const DWORD ms = static_cast<DWORD>(us / 1000);
    if (WaitForSingleObject(handle, ms) == WAIT_OBJECT_0) return 1;
    us %= 1000;
  }
  const uint64_t end = MonotonicMicros() + us;
  for (;;) {
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return 1;
    if (MonotonicMicros() >= end) return 0;
    SwitchToThread();
  }
}

void BuiltInBeep(uint32_t frequency, uint32_t duration) {
  // The system's Beep takes its duration in real time: on a test clock the
  // tone's time passes on that clock instead, without a sound.
  const bool real = &CurrentClock() == &RealClock();
  if (real && frequency >= 0x25 && frequency <= 0x7FFF && ::Beep(frequency, duration)) return;
  tovek::SleepMs(duration);
}

}  // namespace tovek::time_native

namespace tovek {

Clock& RealClock() {
  static time_native::SystemClock clock;
  return clock;
}

}  // namespace tovek
