// Waits on an event handle on every clock (Windows).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/time/tick.h"

namespace {

// A wait on an event ends as soon as it is ready, and otherwise once its
// time has passed on the clock in force: at once for a ManualClock, which
// moves a millisecond at a time (its hook sees each), in real time otherwise.
TEST(WaitOnHandleTest, EndsWhenReadyOrWhenTheTimeHasPassedOnEveryClock) {
  tovek::ManualClock manual(1000, 10);
  tovek::ScaledClock scaled(10);
  struct Case {
    const char* name;
    tovek::Clock* clock;
  };
  for (const Case c : {Case{"real", &tovek::RealClock()}, Case{"manual", &manual}, Case{"scaled", &scaled}}) {
    SCOPED_TRACE(c.name);
    tovek::ScopedClock scope(*c.clock);
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::vector<uint64_t> steps;
    manual.OnSleep([&](uint64_t now) { steps.push_back(now); });
    const uint64_t start = c.clock->NowMs();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(tovek::WaitOn({event}, 20), 0);
    if (c.clock == &tovek::RealClock()) {  // the system's tick moves in steps of up to 16 ms
      EXPECT_GE(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(19));
    } else {
      EXPECT_GE(c.clock->NowMs() - start, 20u);
    }
    if (c.clock == &manual) {
      EXPECT_EQ(steps.size(), 20u);
      EXPECT_EQ(steps.back(), start + 20);
    }
    ASSERT_TRUE(SetEvent(event));
    const uint64_t ready = c.clock->NowMs();
    EXPECT_EQ(tovek::WaitOn({event}, 60000), 1);
    EXPECT_LT(c.clock->NowMs() - ready, 1000u);
    manual.OnSleep(nullptr);
    CloseHandle(event);
  }
  EXPECT_EQ(manual.FdWaits(), 2u);
}

}  // namespace
