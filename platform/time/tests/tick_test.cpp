#include "platform/time/tick.h"
#include "platform/time/clock_scale.h"
#include "platform/testing/environment.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <algorithm>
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
  const uint32_t start = tovek::TickCount();
  EXPECT_EQ(start, 0xFFFFFFFBu);
  tovek::SleepMs(3);
  EXPECT_EQ(tovek::TickCount(), 0xFFFFFFFEu);
  tovek::SleepMs(10);
  const uint32_t later = tovek::TickCount();
  EXPECT_EQ(later, 8u);
  EXPECT_EQ(static_cast<uint32_t>(later - start), 13u);
  EXPECT_EQ(clock.NowMs(), (1ull << 32) + 8);
}

TEST(TickCount, ScopedClockRestoresThePreviousClock) {
  EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
  ManualClock outer(1000), inner(5000);
  {
    ScopedClock a(outer);
    EXPECT_EQ(tovek::TickCount(), 1000u);
    {
      ScopedClock b(inner);
      EXPECT_EQ(tovek::TickCount(), 5000u);
    }
    EXPECT_EQ(tovek::TickCount(), 1000u);
  }
  EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
}

// The step the real tick count makes (1 ms on Linux, a timer interrupt's
// 15.6 ms or so on Windows, where Wine's count also moves by other amounts at
// times): the middle of seven whole steps seen, so neither a thread that runs
// late nor an odd step decides it.
uint32_t RealTickStep() {
  std::vector<uint32_t> steps;
  uint32_t last = tovek::TickCount();
  for (int changes = 0; changes < 8;) {
    const uint32_t now = tovek::TickCount();
    if (now != last) {
      if (changes++ > 0) steps.push_back(now - last);  // the first change ends a part step
      last = now;
    }
  }
  std::sort(steps.begin(), steps.end());
  return steps[steps.size() / 2];
}

// The moment the real tick count next moves on: the count it moved to, and a
// span of real time that holds that moment, the looks before and after it.
// Wine's count is its server's copy of the time, moved on when the server runs
// (late, at times, on a loaded machine), so only the moment it moves is known
// to carry the time of then; a move whose span a held-up look made wider than
// 2 ms is passed over for the next one.
struct TickMove {
  uint32_t count;
  std::chrono::steady_clock::time_point after, before;
};

TickMove NextTickMove() {
  using RealTime = std::chrono::steady_clock;
  const auto giveUp = RealTime::now() + std::chrono::seconds(10);
  RealTime::time_point previousLook = RealTime::now();
  uint32_t last = tovek::TickCount();
  for (;;) {
    const RealTime::time_point look = RealTime::now();
    const uint32_t now = tovek::TickCount();
    const RealTime::time_point looked = RealTime::now();
    if (now != last) {
      if (looked - previousLook <= std::chrono::milliseconds(2) || looked > giveUp) return {now, previousLook, looked};
      last = now;
    }
    previousLook = look;
  }
}

double MsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(TickCount, RealClockMovesWithRealTime) {
  const uint32_t step = RealTickStep();
  ASSERT_LE(step, 32u);
  const TickMove start = NextTickMove();
  tovek::SleepMs(60);
  const TickMove end = NextTickMove();
  ASSERT_LE(MsBetween(start.after, start.before), 10.0) << "no move of the count seen within 2 ms in 10 s";
  ASSERT_LE(MsBetween(end.after, end.before), 10.0) << "no move of the count seen within 2 ms in 10 s";
  const uint32_t elapsed = end.count - start.count;
  EXPECT_GE(MsBetween(start.before, end.after), 59.0);  // the sleep lies between the two moves
  EXPECT_GE(elapsed, 59u);
  // The count is whole milliseconds of the time at each move.
  EXPECT_GT(elapsed + 1.0, MsBetween(start.before, end.after)) << "moved slower than real time";
  EXPECT_LT(elapsed - 1.0, MsBetween(start.after, end.before)) << "moved faster than real time";
}

// A sleep of microseconds on the real clock sleeps at least that long, also
// below the tick's step, and not much longer.
TEST(TickCount, RealMicrosecondSleepsAreFine) {
  for (const uint64_t us : {300u, 2500u}) {
    const auto start = std::chrono::steady_clock::now();
    tovek::SleepMicros(us);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, static_cast<int64_t>(us) - 50) << us;
    EXPECT_LT(took, static_cast<int64_t>(us) + 100000) << us;  // a loaded machine may run it late
  }
}

TEST(ManualClockTest, SleepAdvancesAtOnceAndCallsTheHook) {
  ManualClock clock(100);
  std::vector<uint64_t> seen;
  clock.OnSleep([&](uint64_t now) { seen.push_back(now); });
  ScopedClock scope(clock);
  const auto realStart = std::chrono::steady_clock::now();
  tovek::SleepMs(10000);
  tovek::SleepMs(9000);
  clock.Advance(5);
  tovek::SleepMs(0);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(1));
  EXPECT_EQ(seen, (std::vector<uint64_t>{10100, 19100, 19105}));
  clock.Set(42);
  EXPECT_EQ(tovek::TickCount(), 42u);
}

// A sleep of microseconds on a test clock is whole milliseconds, rounded up,
// so a wait that sleeps for a byte time still moves the test clock on.
TEST(ManualClockTest, MicrosecondSleepsRoundUpToWholeMilliseconds) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  tovek::SleepMicros(87);
  EXPECT_EQ(tovek::TickCount(), 1u);
  tovek::SleepMicros(2000);
  EXPECT_EQ(tovek::TickCount(), 3u);
  tovek::SleepMicros(2001);
  EXPECT_EQ(tovek::TickCount(), 6u);
  tovek::SleepMicros(0);
  EXPECT_EQ(tovek::TickCount(), 6u);
}

TEST(ManualClockTest, HookMaySleepAndReadTheClock) {
  // The hook runs outside the clock's lock, so it can use the clock itself.
  ManualClock clock;
  ScopedClock scope(clock);
  int depth = 0;
  clock.OnSleep([&](uint64_t) {
    if (depth++ == 0) {
      EXPECT_EQ(tovek::TickCount(), 7u);
      tovek::SleepMs(1);
    }
  });
  tovek::SleepMs(7);
  EXPECT_EQ(tovek::TickCount(), 8u);
}

TEST(ManualClockTest, ConcurrentSleepersLoseNoTime) {
  ManualClock clock(0, 0);
  ScopedClock scope(clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) tovek::SleepMs(3);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(clock.NowMs(), 4u * 2000u * 3u);
}

TEST(ScaledClockTest, RunsFasterThanRealTime) {
  ScaledClock clock(1000.0);
  ScopedClock scope(clock);
  const uint32_t start = tovek::TickCount();
  const auto realStart = std::chrono::steady_clock::now();
  tovek::SleepMs(10000);
  const auto real = std::chrono::steady_clock::now() - realStart;
  EXPECT_GE(tovek::TickCount() - start, 10000u);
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
    ASSERT_TRUE(tovek::test::SetEnvironment(tovek::kClockScaleVariable, c.value));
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
  ASSERT_TRUE(tovek::test::SetEnvironment(tovek::kClockScaleVariable, ""));
  tovek::ClockScaleFromEnvironment empty;
  EXPECT_TRUE(empty.Error().empty());
  EXPECT_EQ(&tovek::CurrentClock(), &tovek::RealClock());
  tovek::test::SetEnvironment(tovek::kClockScaleVariable, "");
}

TEST(ClockScaleTest, TheScaledClockRunsAtTheFactor) {
  ASSERT_TRUE(tovek::test::SetEnvironment(tovek::kClockScaleVariable, "1000"));
  tovek::ClockScaleFromEnvironment scale;
  tovek::test::SetEnvironment(tovek::kClockScaleVariable, "");
  const auto realStart = std::chrono::steady_clock::now();
  const uint32_t start = tovek::TickCount();
  tovek::SleepMs(10000);
  EXPECT_GE(tovek::TickCount() - start, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::milliseconds(1000));
}

TEST(BeepTest, SinkSeesEveryToneAndBeepWaitsItsDuration) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  std::vector<std::pair<uint32_t, uint32_t>> tones;
  tovek::SetBeepSink([&](uint32_t f, uint32_t d) {
    tones.emplace_back(f, d);
    EXPECT_EQ(tovek::TickCount(), 0u + (tones.size() == 2 ? 200u : 0u));
  });
  tovek::BeepTone(1000, 200);
  tovek::BeepTone(2500, 50);
  EXPECT_EQ(tovek::TickCount(), 250u);
  EXPECT_EQ(tones, (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 200}, {2500, 50}}));
  EXPECT_TRUE(static_cast<bool>(tovek::SetBeepSink({})));
}

TEST(BeepTest, BuiltInSoundNeverFailsAndTakesItsTime) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  for (uint32_t frequency : {0u, 37u, 1000u, 40000u}) tovek::BeepTone(frequency, 100);
  EXPECT_EQ(tovek::TickCount(), 400u);
}

}  // namespace
