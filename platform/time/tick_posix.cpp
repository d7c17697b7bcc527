// The time layer on Linux: the monotonic clock, poll(2) and the PC speaker.
#include "platform/time/tick_native.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tovek::time_native {

// Supplies real time, real pauses, waits on a descriptor and the built-in tone. The microsecond
// functions are the primitives, and MonotonicClock builds the clock interface on them, with
// RealClock handing out its single instance. The tone starts on the speaker or falls back where it
// can to the terminal bell, and its duration passes on the clock in force rather than directly in
// real time.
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

short WaitMicros(WaitTarget target, uint64_t us) {
  pollfd p{target.fd, target.events, 0};
  // Split because tv_nsec must stay below one billion: 1,500,000 us becomes 1 s and 500,000,000
  // ns.
  timespec timeout{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000};
  const int n = ::ppoll(&p, 1, &timeout, nullptr);
  if (n > 0) return p.revents;
  // An interrupted wait looks like a timeout, so a caller that needs the full time must check the
  // clock and wait again. Other failures become POLLERR, which ends the callers' loops.
  return n == 0 || errno == EINTR ? 0 : POLLERR;
}

namespace {

class MonotonicClock : public Clock {
 public:
  uint64_t NowMs() override { return MonotonicMicros() / 1000u; }
  void SleepMs(uint32_t ms) override { RealSleepMicros(static_cast<uint64_t>(ms) * 1000u); }
  void SleepUs(uint64_t us) override { RealSleepMicros(us); }
  short Wait(WaitTarget target, uint32_t ms) override {
    const uint64_t end = MonotonicMicros() + static_cast<uint64_t>(ms) * 1000u;
    for (;;) {  // a signal ends poll early: wait on for the rest
      const uint64_t now = MonotonicMicros();
      const short revents = WaitMicros(target, end > now ? end - now : 0);
      if (revents != 0 || MonotonicMicros() >= end) return revents;
    }
  }
};

// PC speaker through the console's KIOCSOUND where the descriptor is a virtual
// console; true when the tone was started.
bool StartSpeaker(int fd, uint32_t frequency) {
  if (fd < 0 || frequency < 20 || frequency > 32767) return false;
  // 1000 Hz gives a divisor of 1193. The lower limit of 20 Hz gives 59659, which still fits the
  // timer's 16-bit counter.
  const unsigned long divisor = 1193180ul / frequency;  // PIT input clock
  return ioctl(fd, KIOCSOUND, divisor) == 0;
}

}  // namespace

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
  // The tone keeps sounding during this sleep, so the speaker must be switched off afterwards.
  tovek::SleepMs(duration);
  if (speaker) {
    ioctl(speakerFd, KIOCSOUND, 0ul);
    // Only a console opened here is closed; standard error is borrowed and stays open.
    if (speakerFd != STDERR_FILENO) close(speakerFd);
  }
}

}  // namespace tovek::time_native

namespace tovek {

Clock& RealClock() {
  // Built on first use, so code that asks for the clock during static initialization still gets a
  // constructed object.
  static time_native::MonotonicClock clock;
  return clock;
}

}  // namespace tovek
