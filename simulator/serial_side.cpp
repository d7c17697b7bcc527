#include "simulator/serial_side.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace tovek::vprinter {
namespace {

int64_t RealMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint64_t LineMicros() {
  Clock& clock = CurrentClock();
  if (&clock == &RealClock()) return static_cast<uint64_t>(RealMicros());
  return clock.NowMs() * 1000;
}

SerialPrinter::SerialPrinter(PrinterEngine& engine, Options options)
    : engine_(engine), options_(std::move(options)) {}

SerialPrinter::~SerialPrinter() { Stop(); }

bool SerialPrinter::Start(std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    CloseMaster();
    return false;
  };
  if (Tcp()) {
    if (!StartTcp(error)) return false;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create a pipe");
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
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
  // While nobody has the port open the master reports a hang-up at every
  // poll, so it cannot be waited on for input. Edge-triggered, it reports
  // only what happens on it: the bytes of a program that opened the port.
  arrivals_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event arrival{};
  arrival.events = EPOLLIN | EPOLLET;
  if (arrivals_ < 0 || ::epoll_ctl(arrivals_, EPOLL_CTL_ADD, master_, &arrival) != 0) {
    return fail("cannot watch the pseudo-terminal (epoll)");
  }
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

bool SerialPrinter::StartTcp(std::string* error) {
  auto fail = [&](const std::string& what, int code) {
    if (error) *error = "cannot listen on " + options_.tcpListen + ": " + what + (code ? std::string(": ") + std::strerror(code) : "");
    CloseMaster();
    return false;
  };
  // HOST:PORT, the host of an IPv6 address in brackets.
  const std::string& address = options_.tcpListen;
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return fail("not HOST:PORT", 0);
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
    return fail("no port 0 to 65535", 0);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return fail(::gai_strerror(rc), 0);
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  listen_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) return fail("socket", errno);
  const int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listen_, found->ai_addr, found->ai_addrlen) != 0) return fail("bind", errno);
  // Serve: a few connections may wait their turn. Never: a queue of none,
  // which the filler below fills, so that further attempts are not answered.
  const bool listening = options_.tcpAccept != Options::Accept::Refuse;
  if (listening && ::listen(listen_, options_.tcpAccept == Options::Accept::Never ? 0 : 8) != 0) {
    return fail("listen", errno);
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail("getsockname", errno);
  const uint16_t boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  const bool v6 = host.find(':') != std::string::npos;
  devicePath_ = "tcp://" + (v6 ? "[" + host + "]" : host.empty() ? std::string("0.0.0.0") : host) + ":" +
                std::to_string(boundPort);
  if (options_.tcpAccept == Options::Accept::Never) {
    filler_ = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler_ < 0) return fail("socket", errno);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&bound), length) != 0 && errno != EINPROGRESS) {
      return fail("connect", errno);
    }
    pollfd p{filler_, POLLOUT, 0};
    if (::poll(&p, 1, 1000) != 1) return fail("the queue cannot be filled", ETIMEDOUT);
  }
  return true;
}

void SerialPrinter::AcceptClient() {
  std::lock_guard lock(masterMutex_);
  if (listen_ < 0 || master_ >= 0 || options_.tcpAccept != Options::Accept::Serve) return;
  const int client = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0) return;
  master_ = client;
  closedSeen_ = false;  // its close resets the parser, even without a byte
  ++connections_;
}

void SerialPrinter::CloseClient() {
  std::lock_guard lock(masterMutex_);
  if (!Tcp() || master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

bool SerialPrinter::HungUpLocked() const {
  if (master_ < 0) return true;
  // A pty master whose slave nobody has open reports a hang-up at once, at
  // every poll; a client's socket shows its close (or reset) the same way.
  pollfd p{master_, static_cast<short>(Tcp() ? POLLRDHUP : 0), 0};
  ::poll(&p, 1, 0);
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

ssize_t SerialPrinter::WriteLine(const uint8_t* bytes, size_t n) {
  if (Tcp()) return ::send(master_, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  return ::write(master_, bytes, n);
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
  for (int* fd : {&wake_[0], &wake_[1], &arrivals_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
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
  return !HungUpLocked();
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
  return master_ >= 0 && !Tcp() && ::tcgetattr(master_, settings) == 0;
}

bool SerialPrinter::SetLineSettings(const termios& settings) {
  std::lock_guard lock(masterMutex_);
  return master_ >= 0 && !Tcp() && ::tcsetattr(master_, TCSANOW, &settings) == 0;
}

bool SerialPrinter::SendRaw(std::span<const uint8_t> bytes) {
  std::lock_guard lock(masterMutex_);
  return master_ >= 0 && WriteLine(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

size_t SerialPrinter::Unacknowledged() const {
  std::lock_guard lock(masterMutex_);
  int count = 0;
  if (!Tcp() || master_ < 0 || ::ioctl(master_, TIOCOUTQ, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

void SerialPrinter::Wake() {
  if (wake_[1] < 0) return;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
}

void SerialPrinter::CloseMaster() {
  std::lock_guard lock(masterMutex_);
  for (int* fd : {&listen_, &filler_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (master_ >= 0 && Tcp()) {
    ::close(master_);  // bytes the client sent and the printer never took reset the connection
    master_ = -1;
  } else if (master_ >= 0) {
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

// Waits for the line, takes in what it delivers at its rate, and answers at
// the same rate. The silence of a stalled command counts only while the line
// is found empty (engine Poll); closing the port resets the parser once the
// bytes written before the close are taken.
void SerialPrinter::Run() {
  // Waits end at the byte times asked for, not up to the default 50 us later.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  LinePacer in(options_.baud), out(options_.baud);
  std::deque<uint8_t> answers;
  int64_t openedAtUs = -1;  // port opened (real time); the unasked answer is still to come
  int64_t lastInputRealUs = 0;
  bool logFlushed = true;
  uint8_t buffer[4096];

  while (!stop_) {
    if (dropped_ || (master_ < 0 && !Tcp())) {  // link dropped: wait for Stop
      pollfd w{wake_[0], POLLIN, 0};
      ::poll(&w, 1, 100);
      continue;
    }
    // A hung-up line is looked at without waiting on it: it would report the
    // hang-up at every poll.
    auto hungUpNow = [&] {
      std::lock_guard lock(masterMutex_);
      return HungUpLocked();
    };
    bool hungUp = hungUpNow();
    // TCP without a client: the listener wakes the thread when one connects.
    const bool listening = Tcp() && master_ < 0 && options_.tcpAccept == Options::Accept::Serve;
    const bool realClock = &CurrentClock() == &RealClock();
    uint64_t now = LineMicros();
    // How long to wait: until the line delivers its next byte, an answer byte
    // is complete or the engine's next timed event is due; a test's clock is
    // looked at every millisecond, since it moves on its own.
    uint64_t waitUs = hungUp && !listening ? 2000 : 20'000;
    // A hung-up pseudo-terminal, idle, also ends its wait when a program that
    // opened the port writes (the opening alone is seen at the next look).
    const bool awaitArrival = !Tcp() && hungUp && !in.Running() && !held_;
    if (awaitArrival) {
      epoll_event spent[4];  // edges so far are spent: bytes written from here on wake the wait
      while (::epoll_wait(arrivals_, spent, 4, 0) > 0) {
      }
      if (Unread() > 0) waitUs = 0;
    }
    auto until = [&](uint64_t atUs) { waitUs = std::min(waitUs, atUs > now ? atUs - now : 0); };
    if (in.Running()) until(!in.Paced() ? (hungUp ? now + 1000 : now) : realClock ? in.NextByteUs() : now + 1000);
    if (!answers.empty()) until(realClock ? out.NextByteUs() : now + 1000);
    if (const auto ms = engine_.MsUntilNextEvent()) until(now + std::min<uint64_t>(*ms, realClock ? *ms : 1) * 1000);
    if (openedAtUs >= 0) waitUs = std::min<uint64_t>(waitUs, 1000);
    // Input is waited for only when the line is idle; a run in progress is
    // taken at its byte times.
    const bool waitForInput = !hungUp && !in.Running() && !held_;
    pollfd fds[4] = {{waitForInput ? master_ : -1, POLLIN, 0},
                     {wake_[0], POLLIN, 0},
                     {listening ? listen_ : -1, POLLIN, 0},
                     {awaitArrival ? arrivals_ : -1, POLLIN, 0}};
    timespec timeout{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
    ::ppoll(fds, 4, &timeout, nullptr);
    if (stop_) break;
    if (fds[1].revents & POLLIN) {
      char drained[16];
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    if (fds[2].revents & POLLIN) AcceptClient();
    now = LineMicros();
    hungUp = hungUpNow();  // as the line stands after the wait
    if (!hungUp && !portOpen_) {
      portOpen_ = true;
      closedSeen_ = false;
      openedAtUs = RealMicros();
    } else if (hungUp && portOpen_) {
      portOpen_ = false;  // the bytes written before the close are still taken, at the line's rate
      openedAtUs = -1;
    }
    if (openedAtUs >= 0 && RealMicros() - openedAtUs >= int64_t{options_.unaskedDelayMs} * 1000) {
      openedAtUs = -1;
      engine_.PortOpened();
    }

    // Take what the line has delivered. After a close, the bytes written
    // before it are taken at the line's rate, and the line is empty once a
    // count made after the last of them shows none.
    bool empty = false;
    if (!held_) {
      const size_t waiting = Unread();
      if (waiting > 0) closedSeen_ = false;  // bytes came: a close after them resets the parser
      const bool closing = hungUp && !closedSeen_;
      ssize_t n = 0;
      if (waiting > 0) {
        in.Begin(now);
        receiving_ = true;
        uint64_t want = std::min<size_t>(waiting, sizeof buffer);
        if (in.Paced()) want = std::min(want, in.Complete(now));
        const int64_t dropAfter = engine_.DropLinkAfterBytes();
        if (dropAfter >= 0) {
          const int64_t left = dropAfter - static_cast<int64_t>(engine_.ReceivedCount());
          if (left > 0 && static_cast<uint64_t>(left) < want) want = static_cast<uint64_t>(left);
        }
        if (want > 0) {
          std::lock_guard lock(masterMutex_);
          if (!held_) n = ::read(master_, buffer, static_cast<size_t>(want));
        }
        if (n > 0) {
          in.Took(static_cast<uint64_t>(n));
          // Paced, the byte's own time on the line: a thread held up by the
          // engine takes late what was in on time.
          lastTakenUs_ = in.Paced() ? std::min(now, in.LastTakenDoneUs()) : now;
          lastInputRealUs = RealMicros();
          logFlushed = false;
          engine_.Receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        }
      }
      // The count shows only what fits the line's read buffer: after a
      // close, more may follow what it showed.
      empty = n >= 0 && static_cast<size_t>(n) >= waiting && (!closing || n == 0 || Unread() == 0);
    }
    if (empty) {
      // The line is empty: the next byte starts a new run, a close resets the
      // parser, and a stalled command's silence goes on.
      in.Idle();
      receiving_ = false;
      if (hungUp && !closedSeen_) {
        closedSeen_ = true;
        engine_.PortClosed();
        CloseClient();  // over TCP: the next client's turn
      }
      engine_.Poll();
      // After a pause, a text run still open shows in the log.
      if (!logFlushed && RealMicros() - lastInputRealUs >= 20'000) {
        logFlushed = true;
        engine_.FlushLog();
      }
    }

    if (engine_.LinkDropRequested()) {
      CloseMaster();
      dropped_ = true;
      portOpen_ = false;
      continue;
    }
    for (uint8_t b : engine_.TakeAnswers()) answers.push_back(b);
    if (!Tcp() && hungUp && !answers.empty()) {
      // Nobody has the port open: the answers are lost, as on a real line
      // (a pseudo-terminal would keep them for the next program that opens it).
      answers.clear();
      out.Idle();
    }
    if (!answers.empty()) {
      out.Begin(now);
      size_t ready = answers.size();
      if (out.Paced()) ready = std::min<uint64_t>(ready, out.Complete(now));
      size_t done = 0;
      while (done < ready && !stop_) {
        uint8_t chunk[256];
        const size_t n = std::min(ready - done, sizeof chunk);
        std::copy(answers.begin() + static_cast<long>(done), answers.begin() + static_cast<long>(done + n), chunk);
        const ssize_t w = WriteLine(chunk, n);
        if (w > 0) {
          done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
          pollfd o{master_, POLLOUT, 0};
          ::poll(&o, 1, 10);
        } else {
          done = ready;  // the port is closed: the answer is lost, as on a real line
        }
      }
      out.Took(done);
      answers.erase(answers.begin(), answers.begin() + static_cast<long>(done));
      if (answers.empty()) out.Idle();
    }
    ++rounds_;
  }
}

}  // namespace tovek::vprinter
