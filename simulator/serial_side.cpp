#include "simulator/serial_side.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "simulator/front_end.h"

namespace tovek::vprinter {
namespace {

int64_t RealMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Poke(int fd) {
  if (fd < 0) return;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
}

}  // namespace

uint64_t LineMicros() {
  Clock& clock = CurrentClock();
  if (&clock == &RealClock()) return static_cast<uint64_t>(RealMicros());
  return clock.NowMs() * 1000;
}

struct SerialPrinter::Intake {
  explicit Intake(uint32_t baud) : in(baud), out(baud) {}
  LinePacer in, out;
  std::deque<uint8_t> answers;
  int64_t openedAtUs = -1;  // port opened (real time); the unasked answer is still to come
  int64_t lastInputRealUs = 0;
  bool logFlushed = true;
  // As the line stood after this round's wait.
  bool hungUp = false;
  uint64_t now = 0;
  // A read takes what a network delivers at once; a pseudo-terminal gives
  // less at a time, a paced line what its byte times allow.
  uint8_t buffer[64 * 1024];
};

SerialPrinter::SerialPrinter(PrinterEngine& engine, Options options)
    : engine_(engine),
      options_(std::move(options)),
      front_(Tcp() ? MakeTcpFrontEnd(options_.tcpListen, options_.tcpAccept) : MakePtyFrontEnd(options_.linkPath)) {}

SerialPrinter::~SerialPrinter() { Stop(); }

const std::string& SerialPrinter::DevicePath() const { return front_->DevicePath(); }

uint64_t SerialPrinter::Connections() const { return front_->Connections(); }

Status SerialPrinter::Start() {
  if (Status opened = front_->Open(); !opened) return opened;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    Error failure{{}, "cannot create a pipe", std::strerror(errno)};
    CloseLine();
    return failure;
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return {};
}

void SerialPrinter::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    Poke(wake_[1]);
    thread_.join();
  }
  TakeRemainingInput();
  CloseLine();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void SerialPrinter::CloseLine() {
  std::lock_guard lock(lineMutex_);
  front_->Close();
}

void SerialPrinter::TakeRemainingInput() {
  std::lock_guard lock(lineMutex_);
  const int line = front_->LineFd();
  if (line < 0) return;
  // What a program wrote just before it closed the port is still queued on
  // the line: receive it, so that a printer stopped right after the last job
  // ends with that job's bytes. Bounded, in case a writer keeps writing.
  uint8_t buffer[4096];
  for (size_t total = 0; total < (size_t{1} << 24);) {
    const ssize_t n = ::read(line, buffer, sizeof buffer);
    if (n <= 0) break;
    ++reads_;  // nothing more (EAGAIN), or the slave is gone (EIO)
    engine_.Receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    total += static_cast<size_t>(n);
  }
  engine_.FlushLog();
}

bool SerialPrinter::PortOpen() const {
  std::lock_guard lock(lineMutex_);
  return !front_->HungUp();
}

void SerialPrinter::Hold(bool held) {
  {
    std::lock_guard lock(lineMutex_);
    held_ = held;
  }
  if (!held) Poke(wake_[1]);  // the reading thread takes the waiting bytes at once
}

size_t SerialPrinter::UnreadLocked() const {
  const int line = front_->LineFd();
  if (line < 0) return 0;
  // poll() first moves bytes still on their way into the read buffer that
  // FIONREAD counts.
  pollfd p{line, POLLIN, 0};
  ::poll(&p, 1, 0);
  int count = 0;
  if (::ioctl(line, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t SerialPrinter::Unread() const {
  std::lock_guard lock(lineMutex_);
  return UnreadLocked();
}

bool SerialPrinter::ClientWaiting() const {
  std::lock_guard lock(lineMutex_);
  return front_->ClientWaiting();
}

size_t SerialPrinter::TakeHeld(size_t max) {
  std::lock_guard lock(lineMutex_);
  const int line = front_->LineFd();
  if (line < 0 || !held_) return 0;
  uint8_t buffer[4096];
  size_t taken = 0;
  while (taken < max) {
    const ssize_t n = ::read(line, buffer, std::min(sizeof buffer, max - taken));
    if (n <= 0) break;
    ++reads_;
    engine_.Receive(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    taken += static_cast<size_t>(n);
  }
  return taken;
}

bool SerialPrinter::LineSettings(termios* settings) const {
  std::lock_guard lock(lineMutex_);
  return front_->LineSettings(settings);
}

bool SerialPrinter::SetLineSettings(const termios& settings) {
  std::lock_guard lock(lineMutex_);
  return front_->SetLineSettings(settings);
}

bool SerialPrinter::SendRaw(std::span<const uint8_t> bytes) {
  std::lock_guard lock(lineMutex_);
  return front_->LineFd() >= 0 && front_->Write(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

size_t SerialPrinter::Unacknowledged() const {
  std::lock_guard lock(lineMutex_);
  return front_->Unacknowledged();
}

void SerialPrinter::Wake() { Poke(wake_[1]); }

// Waits for the line, takes in what it delivers at its rate, and answers at
// the same rate. The silence of a stalled command counts only while the line
// is found empty (engine Poll); closing the port resets the parser once the
// bytes written before the close are taken.
void SerialPrinter::Run() {
  // Waits end at the byte times asked for, not up to the default 50 us later.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  Intake intake(options_.baud);
  while (!stop_) {
    bool gone = false;
    {
      std::lock_guard lock(lineMutex_);
      gone = front_->Gone();
    }
    if (dropped_ || gone) {  // link dropped: wait for Stop
      pollfd w{wake_[0], POLLIN, 0};
      ::poll(&w, 1, 100);
      continue;
    }
    WaitForLine(intake);
    if (stop_) break;
    SeeThePort(intake);
    TakeInput(intake);
    if (engine_.LinkDropRequested()) {
      CloseLine();
      dropped_ = true;
      portOpen_ = false;
      continue;
    }
    SendAnswers(intake);
    ++rounds_;
  }
}

// Until the line delivers its next byte, an answer byte is complete or the
// engine's next timed event is due; a test's clock is looked at every
// millisecond, since it moves on its own. A hung-up line is looked at
// without waiting on it (it would report the hang-up at every poll); the
// front end's arrival descriptor wakes the wait when its side has news.
void SerialPrinter::WaitForLine(Intake& t) {
  const bool idle = !t.in.Running() && !held_;
  bool hungUp = false, bytesWaiting = false;
  int line = -1, arrival = -1;
  {
    std::lock_guard lock(lineMutex_);
    hungUp = front_->HungUp();
    line = front_->LineFd();
    arrival = front_->ArrivalFd(hungUp, idle);
    // Bytes still waiting after a close are taken without a pause: the
    // hung-up line cannot be waited on, but there is nothing to wait for.
    bytesWaiting = (arrival >= 0 || (hungUp && t.in.Running())) && UnreadLocked() > 0;
  }
  const bool listening = arrival >= 0 && front_->ArrivalOpensThePort();
  const bool realClock = &CurrentClock() == &RealClock();
  const uint64_t now = LineMicros();
  uint64_t waitUs = hungUp && !listening ? 2000 : 20'000;
  if (bytesWaiting) waitUs = 0;
  auto until = [&](uint64_t atUs) { waitUs = std::min(waitUs, atUs > now ? atUs - now : 0); };
  if (t.in.Running()) until(!t.in.Paced() ? (hungUp ? now + 1000 : now) : realClock ? t.in.NextByteUs() : now + 1000);
  if (!t.answers.empty()) until(realClock ? t.out.NextByteUs() : now + 1000);
  if (const auto ms = engine_.MsUntilNextEvent()) until(now + std::min<uint64_t>(*ms, realClock ? *ms : 1) * 1000);
  if (t.openedAtUs >= 0) waitUs = std::min<uint64_t>(waitUs, 1000);
  // Input is waited for only when the line is idle; a run in progress is
  // taken at its byte times.
  const bool waitForInput = !hungUp && idle;
  pollfd fds[3] = {{waitForInput ? line : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}, {arrival, POLLIN, 0}};
  timespec timeout{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
  ::ppoll(fds, 3, &timeout, nullptr);
  if (stop_) return;
  if (fds[1].revents & POLLIN) {
    char drained[16];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
  }
  if (fds[2].revents & POLLIN) {
    std::lock_guard lock(lineMutex_);
    if (front_->Arrived()) closedSeen_ = false;  // its close resets the parser, even without a byte
  }
}

// The port as it stands after the wait: an opening starts the time to the
// unasked answer of a printer whose firmware is lost.
void SerialPrinter::SeeThePort(Intake& t) {
  t.now = LineMicros();
  {
    std::lock_guard lock(lineMutex_);
    t.hungUp = front_->HungUp();
  }
  if (!t.hungUp && !portOpen_) {
    portOpen_ = true;
    closedSeen_ = false;
    t.openedAtUs = RealMicros();
  } else if (t.hungUp && portOpen_) {
    portOpen_ = false;  // the bytes written before the close are still taken, at the line's rate
    t.openedAtUs = -1;
  }
  if (t.openedAtUs >= 0 && RealMicros() - t.openedAtUs >= int64_t{options_.unaskedDelayMs} * 1000) {
    t.openedAtUs = -1;
    engine_.PortOpened();
  }
}

// Takes what the line has delivered. After a close, the bytes written before
// it are taken at the line's rate, and the line is empty once a count made
// after the last of them shows none. Then the next byte starts a new run, a
// close resets the parser, and a stalled command's silence goes on.
void SerialPrinter::TakeInput(Intake& t) {
  bool empty = false;
  if (!held_) {
    const size_t waiting = Unread();
    if (waiting > 0) closedSeen_ = false;  // bytes came: a close after them resets the parser
    const bool closing = t.hungUp && !closedSeen_;
    ssize_t n = 0;
    if (waiting > 0) {
      t.in.Begin(t.now);
      receiving_ = true;
      uint64_t want = std::min<size_t>(waiting, sizeof t.buffer);
      if (t.in.Paced()) want = std::min(want, t.in.Complete(t.now));
      const int64_t dropAfter = engine_.DropLinkAfterBytes();
      if (dropAfter >= 0) {
        const int64_t left = dropAfter - static_cast<int64_t>(engine_.ReceivedCount());
        if (left > 0 && static_cast<uint64_t>(left) < want) want = static_cast<uint64_t>(left);
      }
      if (want > 0) {
        std::lock_guard lock(lineMutex_);
        if (!held_) n = ::read(front_->LineFd(), t.buffer, static_cast<size_t>(want));
      }
      if (n > 0) {
        ++reads_;
        t.in.Took(static_cast<uint64_t>(n));
        // Paced, the byte's own time on the line: a thread held up by the
        // engine takes late what was in on time.
        lastTakenUs_ = t.in.Paced() ? std::min(t.now, t.in.LastTakenDoneUs()) : t.now;
        t.lastInputRealUs = RealMicros();
        t.logFlushed = false;
        engine_.Receive(std::span<const uint8_t>(t.buffer, static_cast<size_t>(n)));
      }
    }
    // The count shows only what fits the line's read buffer: after a close,
    // more may follow what it showed.
    empty = n >= 0 && static_cast<size_t>(n) >= waiting && (!closing || n == 0 || Unread() == 0);
  }
  if (!empty) return;
  t.in.Idle();
  receiving_ = false;
  if (t.hungUp && !closedSeen_) {
    closedSeen_ = true;
    engine_.PortClosed();
    std::lock_guard lock(lineMutex_);
    front_->CloseTaken();  // over TCP: the next client's turn
  }
  engine_.Poll();
  // After a pause, a text run still open shows in the log.
  if (!t.logFlushed && RealMicros() - t.lastInputRealUs >= 20'000) {
    t.logFlushed = true;
    engine_.FlushLog();
  }
}

// The engine's answers that are due, written at the line's rate.
void SerialPrinter::SendAnswers(Intake& t) {
  for (uint8_t b : engine_.TakeAnswers()) t.answers.push_back(b);
  if (front_->LosesAnswersWhileClosed() && t.hungUp && !t.answers.empty()) {
    t.answers.clear();
    t.out.Idle();
  }
  if (t.answers.empty()) return;
  t.out.Begin(t.now);
  size_t ready = t.answers.size();
  if (t.out.Paced()) ready = std::min<uint64_t>(ready, t.out.Complete(t.now));
  size_t done = 0;
  // Only this thread closes the line while it runs.
  while (done < ready && !stop_) {
    uint8_t chunk[256];
    const size_t n = std::min(ready - done, sizeof chunk);
    std::copy(t.answers.begin() + static_cast<long>(done), t.answers.begin() + static_cast<long>(done + n), chunk);
    const ssize_t w = front_->Write(chunk, n);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd o{front_->LineFd(), POLLOUT, 0};
      ::poll(&o, 1, 10);
    } else {
      done = ready;  // the port is closed: the answer is lost, as on a real line
    }
  }
  t.out.Took(done);
  t.answers.erase(t.answers.begin(), t.answers.begin() + static_cast<long>(done));
  if (t.answers.empty()) t.out.Idle();
}

}  // namespace tovek::vprinter
