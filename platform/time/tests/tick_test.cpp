#include "platform/time/tick.h"
#include "platform/time/clock_scale.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tovek::ManualClock;
using tovek::ScaledClock;
using tovek::ScopedClock;

TEST(TickCount, WrapsAt32BitsAndDifferencesStayRight) {
  ManualClock clock((1ull << 32) - 5);
  ScopedClock scope(clock);
  const uint32_t start = GetTickCount();
  EXPECT_EQ(start, 0xFFFFFFFBu);
  Sleep(3);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFEu);
  Sleep(10);
  const uint32_t later = GetTickCount();
  EXPECT_EQ(later, 8u);
  EXPECT_EQ(static_cast<uint32_t>(later - start), 13u);
  EXPECT_EQ(clock.NowMs(), (1ull << 32) + 8);
}

TEST(TickCount, ScopedClockRestoresThePreviousClock) {
  EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
  ManualClock outer(1000), inner(5000);
  {
    ScopedClock a(outer);
    EXPECT_EQ(GetTickCount(), 1000u);
    {
      ScopedClock b(inner);
      EXPECT_EQ(GetTickCount(), 5000u);
    }
    EXPECT_EQ(GetTickCount(), 1000u);
  }
  EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
}

TEST(TickCount, RealClockMovesWithRealTime) {
  const auto realStart = std::chrono::steady_clock::now();
  const uint32_t start = GetTickCount();
  Sleep(30);
  const uint32_t elapsed = GetTickCount() - start;
  const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - realStart).count();
  EXPECT_GE(realMs, 30);
  EXPECT_GE(elapsed, 29u);  // tick granularity
  EXPECT_LE(elapsed, static_cast<uint32_t>(realMs) + 2);
}

TEST(ManualClockTest, SleepAdvancesAtOnceAndCallsTheHook) {
  ManualClock clock(100);
  std::vector<uint64_t> seen;
  clock.OnSleep([&](uint64_t now) { seen.push_back(now); });
  ScopedClock scope(clock);
  const auto realStart = std::chrono::steady_clock::now();
  Sleep(10000);
  Sleep(9000);
  clock.Advance(5);
  Sleep(0);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
  EXPECT_EQ(seen, (std::vector<uint64_t>{10100, 19100, 19105}));
  clock.Set(42);
  EXPECT_EQ(GetTickCount(), 42u);
}

// A sleep of microseconds on a test clock is whole milliseconds, rounded up,
// so a wait that sleeps for a byte time still moves the test clock on.
TEST(ManualClockTest, MicrosecondSleepsRoundUpToWholeMilliseconds) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  tovek::SleepMicros(87);
  EXPECT_EQ(GetTickCount(), 1u);
  tovek::SleepMicros(2000);
  EXPECT_EQ(GetTickCount(), 3u);
  tovek::SleepMicros(2001);
  EXPECT_EQ(GetTickCount(), 6u);
  tovek::SleepMicros(0);
  EXPECT_EQ(GetTickCount(), 6u);
}

TEST(ManualClockTest, HookMaySleepAndReadTheClock) {
  // The hook runs outside the clock's lock, so it can use the clock itself.
  ManualClock clock;
  ScopedClock scope(clock);
  int depth = 0;
  clock.OnSleep([&](uint64_t) {
    if (depth++ == 0) {
      EXPECT_EQ(GetTickCount(), 7u);
      Sleep(1);
    }
  });
  Sleep(7);
  EXPECT_EQ(GetTickCount(), 8u);
}

TEST(ManualClockTest, ConcurrentSleepersLoseNoTime) {
  ManualClock clock(0, 0);
  ScopedClock scope(clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) Sleep(3);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(clock.NowMs(), 4u * 2000u * 3u);
}

TEST(ScaledClockTest, RunsFasterThanRealTime) {
  ScaledClock clock(1000.0);
  ScopedClock scope(clock);
  const uint32_t start = GetTickCount();
  const auto realStart = std::chrono::steady_clock::now();
  Sleep(10000);
  const auto real = std::chrono::steady_clock::now() - realStart;
  EXPECT_GE(GetTickCount() - start, 10000u);
  EXPECT_GE(real, std::chrono::milliseconds(9));
  EXPECT_LT(real, std::chrono::milliseconds(1000));
}

// The time-scale variable: a factor above 0 runs the process's clock that
// much faster while the reader lives; any other text is an error naming the
// variable and leaves the real clock.
TEST(ClockScaleTest, AFactorAboveZeroScalesTheClockAnythingElseIsRefused) {
  struct Case {
    const char* value;
    std::optional<double> factor;
  };
  const Case cases[] = {
      {"400", 400.0}, {"2.5", 2.5},           {"0.5", 0.5},          {"1e3", 1000.0},
      {"0", {}},      {"-4", {}},             {"fast", {}},          {"4x", {}},
      {" 4", {}},     {"inf", {}},            {"nan", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(tovek::ParseClockScale(c.value), c.factor);
    ASSERT_EQ(setenv(tovek::kClockScaleVariable, c.value, 1), 0);
    {
      tovek::ClockScaleFromEnvironment scale;
      EXPECT_EQ(&tovek::CurrentClock() != &tovek::RealClock(), c.factor.has_value());
      EXPECT_EQ(scale.Error().empty(), c.factor.has_value());
      if (!c.factor) {
        EXPECT_EQ(scale.Error(), std::string("TOVEK_CLOCK_SCALE must be a number above 0, not \"") + c.value + "\"");
      }
    }
    EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
  }
  ASSERT_EQ(setenv(tovek::kClockScaleVariable, "", 1), 0);
  tovek::ClockScaleFromEnvironment empty;
  EXPECT_TRUE(empty.Error().empty());
  EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
  unsetenv(tovek::kClockScaleVariable);
}

TEST(ClockScaleTest, TheScaledClockRunsAtTheFactor) {
  ASSERT_EQ(setenv(tovek::kClockScaleVariable, "1000", 1), 0);
  tovek::ClockScaleFromEnvironment scale;
  unsetenv(tovek::kClockScaleVariable);
  const auto realStart = std::chrono::steady_clock::now();
  const uint32_t start = GetTickCount();
  Sleep(10000);
  EXPECT_GE(GetTickCount() - start, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(1000));
}

TEST(BeepTest, SinkSeesEveryToneAndBeepWaitsItsDuration) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  std::vector<std::pair<uint32_t, uint32_t>> tones;
  tovek::SetBeepSink([&](uint32_t f, uint32_t d) {
    tones.emplace_back(f, d);
    EXPECT_EQ(GetTickCount(), 0u + (tones.size() == 2 ? 200u : 0u));
  });
  Beep(1000, 200);
  Beep(2500, 50);
  EXPECT_EQ(GetTickCount(), 250u);
  EXPECT_EQ(tones, (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 200}, {2500, 50}}));
  EXPECT_TRUE(static_cast<bool>(tovek::SetBeepSink({})));
}

TEST(BeepTest, BuiltInSoundNeverFailsAndTakesItsTime) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  for (uint32_t frequency : {0u, 37u, 1000u, 40000u}) Beep(frequency, 100);
  EXPECT_EQ(GetTickCount(), 400u);
}

}  // namespace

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
