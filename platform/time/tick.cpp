// Time services: the replaceable process-wide clock, Sleep and Beep.
#include "platform/time/tick.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace tovek {
namespace {

uint64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void RealSleepMicros(uint64_t us) {
  if (us == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// One poll(2) of fd for at most us real microseconds (0: a look). Returns the
// descriptor's flags, 0 when the time passed.
short PollMicros(int fd, short events, uint64_t us) {
  pollfd p{fd, events, 0};
  timespec timeout{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000};
  const int n = ::ppoll(&p, 1, &timeout, nullptr);
  if (n > 0) return p.revents;
  return n == 0 || errno == EINTR ? 0 : POLLERR;
}

class MonotonicClock : public Clock {
 public:
  uint64_t NowMs() override { return MonotonicMicros() / 1000u; }
  void SleepMs(uint32_t ms) override { RealSleepMicros(static_cast<uint64_t>(ms) * 1000u); }
  void SleepUs(uint64_t us) override { RealSleepMicros(us); }
  short WaitFd(int fd, short events, uint32_t ms) override {
    const uint64_t end = MonotonicMicros() + static_cast<uint64_t>(ms) * 1000u;
    for (;;) {  // a signal ends poll early: wait on for the rest
      const uint64_t now = MonotonicMicros();
      const short revents = PollMicros(fd, events, end > now ? end - now : 0);
      if (revents != 0 || MonotonicMicros() >= end) return revents;
    }
  }
};

std::atomic<Clock*> g_clock{nullptr};

std::mutex g_beepMutex;
BeepSink g_beepSink;  // empty: the built-in sound

// PC speaker through the console's KIOCSOUND where the descriptor is a virtual
// console; true when the tone was started.
bool StartSpeaker(int fd, uint32_t frequency) {
  if (fd < 0 || frequency < 20 || frequency > 32767) return false;
  const unsigned long divisor = 1193180ul / frequency;  // PIT input clock
  return ioctl(fd, KIOCSOUND, divisor) == 0;
}

void BuiltInBeep(uint32_t frequency, uint32_t duration) {
  int speakerFd = -1;
  bool speaker = false;
  if (isatty(STDERR_FILENO)) {
    speaker = StartSpeaker(STDERR_FILENO, frequency);
    if (speaker) {
      speakerFd = STDERR_FILENO;
    } else {
      const char bell = '\a';
      ssize_t ignored = write(STDERR_FILENO, &bell, 1);
      (void)ignored;
    }
  } else {
    int fd = open("/dev/console", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      speaker = StartSpeaker(fd, frequency);
      if (speaker) {
        speakerFd = fd;
      } else {
        close(fd);
      }
    }
  }
  Sleep(duration);
  if (speaker) {
    ioctl(speakerFd, KIOCSOUND, 0ul);
    if (speakerFd != STDERR_FILENO) close(speakerFd);
  }
}

}  // namespace

short Clock::WaitFd(int fd, short events, uint32_t ms) {
  const uint64_t start = NowMs();
  for (;;) {
    if (const short revents = PollMicros(fd, events, 0)) return revents;
    if (NowMs() - start >= ms) return 0;
    SleepMs(1);
  }
}

short WaitOnFd(int fd, short events, uint32_t ms) { return CurrentClock().WaitFd(fd, events, ms); }

void Clock::SleepUs(uint64_t us) {
  SleepMs(static_cast<uint32_t>(std::min<uint64_t>((us + 999) / 1000, UINT32_MAX)));
}

void SleepMicros(uint64_t us) { CurrentClock().SleepUs(us); }

Clock& RealClock() {
  static MonotonicClock clock;
  return clock;
}

Clock* SetClock(Clock* clock) {
  Clock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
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
    hook = impl_->hook;
  }
  // A short real pause lets other threads and processes (a virtual printer)
  // make progress while a caller spins on this clock.
  RealSleepMicros(pause);
  if (hook) hook(now);
}

short ManualClock::WaitFd(int fd, short events, uint32_t ms) {
  uint32_t pause;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ++impl_->fdWaits;
    pause = impl_->realMicrosPerSleep;
  }
  for (uint32_t waited = 0;; ++waited) {
    if (const short revents = PollMicros(fd, events, waited < ms ? pause : 0)) return revents;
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
    RealSleepMicros(static_cast<uint64_t>(realUs) + 1);
  }
}

short ScaledClock::WaitFd(int fd, short events, uint32_t ms) {
  const uint64_t target = NowMs() + ms;
  for (;;) {
    const uint64_t now = NowMs();
    const uint64_t realUs = now >= target ? 0 : static_cast<uint64_t>((target - now) * 1000.0 / factor_) + 1;
    const short revents = PollMicros(fd, events, realUs);
    if (revents != 0 || realUs == 0) return revents;
  }
}

BeepSink SetBeepSink(BeepSink sink) {
  std::lock_guard<std::mutex> lock(g_beepMutex);
  BeepSink previous = std::move(g_beepSink);
  g_beepSink = std::move(sink);
  return previous;
}

}  // namespace tovek

uint32_t GetTickCount() { return static_cast<uint32_t>(tovek::CurrentClock().NowMs()); }

void Sleep(uint32_t milliseconds) { tovek::CurrentClock().SleepMs(milliseconds); }

void Beep(uint32_t frequency, uint32_t duration) {
  tovek::BeepSink sink;
  {
    std::lock_guard<std::mutex> lock(tovek::g_beepMutex);
    sink = tovek::g_beepSink;
  }
  if (sink) {
    sink(frequency, duration);
    Sleep(duration);
  } else {
    tovek::BuiltInBeep(frequency, duration);
  }
}
