#include "simulator/serial_side.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tovek::vprinter {
namespace {

int64_t RealMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SerialPrinter::SerialPrinter(PrinterEngine& engine, Options options)
    : engine_(engine), options_(std::move(options)) {}

SerialPrinter::~SerialPrinter() { Stop(); }

bool SerialPrinter::Start(std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    CloseMaster();
    return false;
  };
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail("cannot open a pseudo-terminal (posix_openpt)");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("cannot unlock the pseudo-terminal");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return fail("cannot name the pseudo-terminal");
  devicePath_ = name;
  // Raw mode from the start, so that nothing is echoed or translated even
  // before a program configures the line.
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("cannot open " + devicePath_);
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
  if (!options_.linkPath.empty()) {
    // Replace an old link, never another kind of file.
    struct stat st {};
    if (::lstat(options_.linkPath.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        errno = EEXIST;
        return fail("cannot make the link " + options_.linkPath + " (a file that is not a link is there)");
      }
      ::unlink(options_.linkPath.c_str());
    }
    if (::symlink(devicePath_.c_str(), options_.linkPath.c_str()) != 0) {
      return fail("cannot make the link " + options_.linkPath);
    }
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void SerialPrinter::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    thread_.join();
  }
  TakeRemainingInput();
  CloseMaster();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SerialPrinter::TakeRemainingInput() {
  std::lock_guard lock(masterMutex_);
  if (master_ < 0) return;
  // What a program wrote just before it closed the port is still queued on
  // the master: receive it, so that a printer stopped right after the last
  // job ends with that job's bytes. Bounded, in case a writer keeps writing.
  uint8_t buffer[4096];
  for (size_t total = 0; total < (size_t{1} << 24);) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;  // nothing more (EAGAIN), or the slave is gone (EIO)
    engine_.Receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    total += static_cast<size_t>(n);
  }
  engine_.FlushLog();
}

bool SerialPrinter::PortOpen() const {
  std::lock_guard lock(masterMutex_);
  if (master_ < 0) return false;
  // The master shows a hang-up while no program has the slave open.
  pollfd p{master_, 0, 0};
  return ::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLNVAL));
}

void SerialPrinter::Hold(bool held) {
  {
    std::lock_guard lock(masterMutex_);
    held_ = held;
  }
  if (!held && wake_[1] >= 0) {
    char c = 1;  // the reading thread takes the waiting bytes at once
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
  }
}

size_t SerialPrinter::Unread() const {
  std::lock_guard lock(masterMutex_);
  if (master_ < 0) return 0;
  // poll() first moves bytes still on their way into the read buffer that
  // FIONREAD counts.
  pollfd p{master_, POLLIN, 0};
  ::poll(&p, 1, 0);
  int count = 0;
  if (::ioctl(master_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t SerialPrinter::TakeHeld(size_t max) {
  std::lock_guard lock(masterMutex_);
  if (master_ < 0 || !held_) return 0;
  uint8_t buffer[4096];
  size_t taken = 0;
  while (taken < max) {
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, max - taken));
    if (n <= 0) break;
    engine_.Receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    taken += static_cast<size_t>(n);
  }
  return taken;
}

bool SerialPrinter::LineSettings(termios* settings) const {
  std::lock_guard lock(masterMutex_);
  return master_ >= 0 && ::tcgetattr(master_, settings) == 0;
}

bool SerialPrinter::SetLineSettings(const termios& settings) {
  std::lock_guard lock(masterMutex_);
  return master_ >= 0 && ::tcsetattr(master_, TCSANOW, &settings) == 0;
}

bool SerialPrinter::SendRaw(std::span<const uint8_t> bytes) {
  std::lock_guard lock(masterMutex_);
  return master_ >= 0 && ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void SerialPrinter::Wake() {
  if (wake_[1] < 0) return;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void SerialPrinter::CloseMaster() {
  std::lock_guard lock(masterMutex_);
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
    if (!options_.linkPath.empty()) {
      // Remove the link only while it still leads to this printer.
      char target[256];
      ssize_t n = ::readlink(options_.linkPath.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == devicePath_) ::unlink(options_.linkPath.c_str());
    }
  }
}

void SerialPrinter::Run() {
  const int64_t bytePeriodUs = options_.baud > 0 ? (10'000'000 + options_.baud - 1) / options_.baud : 0;
  int64_t lineFreeAtUs = 0;
  int64_t openedAtUs = -1;  // port opened; the unasked answer is still to come
  uint8_t buffer[4096];

  while (!stop_) {
    if (master_ < 0) {  // link dropped: wait for Stop
      pollfd w{wake_[0], POLLIN, 0};
      ::poll(&w, 1, 100);
      continue;
    }
    const bool pending = engine_.MsUntilNextEvent().has_value() || openedAtUs >= 0;
    int timeoutMs = pending ? 1 : 20;
    int64_t allowed = static_cast<int64_t>(sizeof buffer);
    if (bytePeriodUs > 0) {
      const int64_t now = RealMicros();
      if (lineFreeAtUs < now - bytePeriodUs) lineFreeAtUs = now - bytePeriodUs;
      allowed = (now - lineFreeAtUs) / bytePeriodUs;
      if (allowed > static_cast<int64_t>(sizeof buffer)) allowed = sizeof buffer;
      if (allowed == 0) timeoutMs = static_cast<int>((lineFreeAtUs + bytePeriodUs - now) / 1000) + 1;
      if (timeoutMs > 20) timeoutMs = 20;
    }
    if (held_) allowed = 0;
    pollfd fds[2] = {{master_, static_cast<short>(allowed > 0 ? POLLIN : 0), 0}, {wake_[0], POLLIN, 0}};
    ::poll(fds, 2, timeoutMs);
    if (stop_) break;
    if (fds[1].revents & POLLIN) {
      char drained[16];
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
    }

    if (fds[0].revents & POLLHUP) {
      // No program has the slave open.
      if (portOpen_) engine_.PortClosed();
      portOpen_ = false;
      openedAtUs = -1;
      pollfd w{wake_[0], POLLIN, 0};
      ::poll(&w, 1, 2);
    } else if (!portOpen_) {
      portOpen_ = true;
      openedAtUs = RealMicros();
    }
    if (openedAtUs >= 0 && RealMicros() - openedAtUs >= int64_t{options_.unaskedDelayMs} * 1000) {
      openedAtUs = -1;
      engine_.PortOpened();
    }

    if (allowed > 0 && (fds[0].revents & POLLIN)) {
      int64_t want = allowed;
      const int64_t dropAfter = engine_.DropLinkAfterBytes();
      if (dropAfter >= 0) {
        const int64_t left = dropAfter - static_cast<int64_t>(engine_.ReceivedCount());
        if (left > 0 && left < want) want = left;
      }
      ssize_t n = 0;
      {
        std::lock_guard lock(masterMutex_);
        if (!held_) n = ::read(master_, buffer, static_cast<size_t>(want));
      }
      if (n > 0) {
        engine_.Receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        if (bytePeriodUs > 0) lineFreeAtUs += n * bytePeriodUs;
      }
    } else if (fds[0].revents == 0 && !pending) {
      engine_.FlushLog();  // the line is quiet: show a pending text run
    }

    if (engine_.LinkDropRequested()) {
      CloseMaster();
      dropped_ = true;
      portOpen_ = false;
      continue;
    }
    std::vector<uint8_t> answers = engine_.TakeAnswers();
    size_t done = 0;
    while (done < answers.size() && !stop_) {
      ssize_t n = ::write(master_, answers.data() + done, answers.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd out{master_, POLLOUT, 0};
        ::poll(&out, 1, 10);
      } else {
        break;  // the port is closed: the answer is lost, as on a real line
      }
    }
    ++rounds_;
  }
}

}  // namespace tovek::vprinter
