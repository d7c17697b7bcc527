// What the time layer takes from the system: the real clock, a real pause, a
// real wait on a line's target and the built-in tone (tick_posix.cpp on Linux,
// tick_win.cpp on Windows).
#pragma once

#include <cstdint>

#include "platform/time/tick.h"

namespace tovek::time_native {

// Microseconds of a monotonic real clock.
uint64_t MonotonicMicros();
// A real pause (0: lets other threads run).
void RealSleepMicros(uint64_t us);
// One wait on the target for at most us real microseconds (0: a look).
// Returns what is ready (see WaitTarget), 0 when the time passed.
short WaitMicros(WaitTarget target, uint64_t us);
// The system's own tone; returns once its duration has passed on the clock in force.
void BuiltInBeep(uint32_t frequency, uint32_t duration);

}  // namespace tovek::time_native
