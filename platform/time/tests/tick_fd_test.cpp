// Waits on a descriptor on every clock (Linux).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/time/tick.h"

namespace {

// A wait on a descriptor ends as soon as it is ready, and otherwise once its
// time has passed on the clock in force: at once for a ManualClock, which
// moves a millisecond at a time (its hook sees each), in real time otherwise.
TEST(WaitOnFdTest, EndsWhenReadyOrWhenTheTimeHasPassedOnEveryClock) {
  tovek::ManualClock manual(1000, 10);
  tovek::ScaledClock scaled(10);
  struct Case {
    const char* name;
    tovek::Clock* clock;
  };
  for (const Case c : {Case{"real", &tovek::RealClock()}, Case{"manual", &manual}, Case{"scaled", &scaled}}) {
    SCOPED_TRACE(c.name);
    tovek::ScopedClock scope(*c.clock);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<uint64_t> steps;
    manual.OnSleep([&](uint64_t now) { steps.push_back(now); });
    const uint64_t start = c.clock->NowMs();
    EXPECT_EQ(tovek::WaitOnFd(fds[0], POLLIN, 20), 0);
    EXPECT_GE(c.clock->NowMs() - start, 20u);
    if (c.clock == &manual) {
      EXPECT_EQ(steps.size(), 20u);
      EXPECT_EQ(steps.back(), start + 20);
    }
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    const uint64_t ready = c.clock->NowMs();
    EXPECT_EQ(tovek::WaitOnFd(fds[0], POLLIN, 60000) & POLLIN, POLLIN);
    EXPECT_LT(c.clock->NowMs() - ready, 1000u);
    manual.OnSleep(nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
  }
  EXPECT_EQ(manual.FdWaits(), 2u);
}

}  // namespace
