// The virtual printer's intake over TCP against a bare loopback sink of the
// same bytes, both measured in the same run:
//   - plain text (receipt lines of 48 characters and a line feed) sent to the
//     vprinter program on 127.0.0.1 as fast as the connection takes it, 1, 10
//     and 100 MB: from the connect until the printer has taken every byte and
//     closed the connection (the client shuts its sending half down and reads
//     until the end), against a sink that reads the same connection's bytes
//     in 64 KB reads and does nothing with them; goal: at least a fifth of the
//     sink's rate;
//   - the same with --render: against the time the bytes take at 30 MB/s;
//   - what is buffered when the client closes: 100 KB sent and the
//     connection closed while the printer (in process) takes nothing, then
//     from its release until the last byte has gone through its engine,
//     against the sink held and released the same way plus the engine's own
//     time for the same bytes handed to it directly (the intake rows hold
//     that against the sink).
// Each figure is the best of several rounds (the machine may be busy).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "platform/testing/temp_folder.h"
#include "simulator/printer_engine.h"
#include "simulator/serial_side.h"

namespace {

using namespace tovek::vprinter;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr double kRenderGoalMbPerS = 30;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Receipt lines: 48 printable characters and LF.
Bytes PlainText(size_t size) {
  Bytes b;
  b.reserve(size + 64);
  for (int line = 0; b.size() < size; ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "%3d x Article number %05d %11s %8.2f\n", line % 7 + 1, line * 37 % 100000,
                  "", (line * 131 % 10000) / 100.0);
    b.insert(b.end(), text, text + std::strlen(text));
  }
  b.resize(size);
  return b;
}

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const Bytes& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 256 * 1024), MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Sends the bytes, shuts the sending half down and reads until the other side
// closes: microseconds from the connect, or -1.
double Transfer(uint16_t port, const Bytes& bytes) {
  const int64_t start = NowUs();
  const int fd = Connect(port);
  if (fd < 0) return -1;
  bool ok = SendAll(fd, bytes) && ::shutdown(fd, SHUT_WR) == 0;
  char scratch[4096];
  while (ok) {
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n == 0) break;
    if (n < 0) ok = false;
  }
  const int64_t end = NowUs();
  ::close(fd);
  return ok ? static_cast<double>(end - start) : -1;
}

// A listener on 127.0.0.1 that reads each connection to its end in 64 KB
// reads and closes it: the least a receiver can do with the bytes.
class BareSink {
 public:
  BareSink() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BareSink() {
    stop_ = true;
    if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
    if (release_ >= 0) ::close(release_);
  }
  uint16_t Port() const { return port_; }
  // Forgets the connections so far.
  void Forget() { lastReadUs_ = -1; }
  // While held, a connection is accepted but not read.
  void Hold(bool held) {
    held_ = held;
    if (!held) {
      const uint64_t one = 1;
      if (::write(release_, &one, sizeof one) < 0) return;
    }
  }
  // When the next connection's last read ended (waits for that connection's end).
  int64_t LastReadUs() {
    while (lastReadUs_ < 0) std::this_thread::yield();
    return lastReadUs_.exchange(-1);
  }

 private:
  void Serve() {
    std::vector<char> buffer(64 * 1024);
    while (!stop_) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      pollfd release{release_, POLLIN, 0};
      while (held_) ::poll(&release, 1, 100);
      uint64_t releases = 0;
      if (::read(release_, &releases, sizeof releases) < 0) releases = 0;  // none waiting

      int64_t last = NowUs();
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        last = NowUs();
      }
      lastReadUs_ = last;  // before the close, which the sender may be waiting for
      ::close(fd);
    }
  }
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  int release_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // written at a release
  std::atomic<int64_t> lastReadUs_{-1};
};

// The vprinter program listening on 127.0.0.1 (any free port).
class PrinterProgram {
 public:
  PrinterProgram(const fs::path& program, std::vector<std::string> extra) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      std::vector<std::string> words = {program.string(), "--tcp", "127.0.0.1:0"};
      words.insert(words.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(out[1]);
    std::string device;
    for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) device += c;
    ::close(out[0]);
    const size_t colon = device.rfind(':');
    if (device.rfind("tcp://", 0) == 0 && colon != std::string::npos) port_ = std::stoi(device.substr(colon + 1));
  }
  ~PrinterProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// The best of `rounds` transfers of `bytes` to the port, in ms; -1 when one failed.
double BestMs(uint16_t port, const Bytes& bytes, int rounds) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const double us = Transfer(port, bytes);
    if (us < 0) return -1;
    best = std::min(best, us / 1000.0);
  }
  return best;
}

std::string Rate(size_t bytes, double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f MB/s", bytes / 1e6 / (ms / 1000.0));
  return text;
}

// When the engine has taken so many bytes: stamped on the printer's thread
// as the last of them has gone through the engine.
class DoneTap final : public ByteTap {
 public:
  explicit DoneTap(size_t expected) : expected_(expected) {}
  void Took(std::span<const uint8_t> bytes) override {
    taken_ += bytes.size();
    if (taken_ >= expected_) doneUs_ = NowUs();
  }
  // Waits up to 10 s for the last byte: when it went through, or -1.
  int64_t DoneUs() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (doneUs_ < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return doneUs_;
  }

 private:
  const size_t expected_;
  size_t taken_ = 0;
  std::atomic<int64_t> doneUs_{-1};
};

PrinterEngine::Options EngineOptions(ByteTap* tap) {
  PrinterEngine::Options options;
  options.logMemoryLines = 1000;  // as the vprinter program keeps
  options.tap = tap;
  return options;
}

// 100 KB sent and the connection closed while the printer takes nothing (held),
// so that all of it is buffered when the close comes: microseconds from the
// printer's release until the last byte has gone through its engine.
double PrinterDrainUs(const Bytes& bytes) {
  DoneTap tap(bytes.size());
  PrinterEngine engine(EngineOptions(&tap));
  SerialPrinter::Options line;
  line.tcpListen = "127.0.0.1:0";
  SerialPrinter printer(engine, line);
  if (!printer.Start()) return -1;
  const std::string& device = printer.DevicePath();
  const uint16_t port = static_cast<uint16_t>(std::stoi(device.substr(device.rfind(':') + 1)));
  printer.Hold(true);
  const int fd = Connect(port);
  if (fd < 0) return -1;
  const bool sent = SendAll(fd, bytes);
  ::close(fd);
  const int64_t start = NowUs();
  printer.Hold(false);
  const int64_t done = tap.DoneUs();
  printer.Stop();
  return sent && done >= 0 ? static_cast<double>(done - start) : -1;
}

// The engine alone taking the same bytes in reads of the printer's size (64 KB).
double EngineUs(const Bytes& bytes) {
  PrinterEngine engine(EngineOptions(nullptr));
  const int64_t start = NowUs();
  for (size_t done = 0; done < bytes.size(); done += 64 * 1024) {
    engine.Receive(std::span<const uint8_t>(bytes).subspan(done, std::min<size_t>(64 * 1024, bytes.size() - done)));
  }
  return static_cast<double>(NowUs() - start);
}

// The same into the bare sink: held before its first read until the bytes
// are sent and the connection closed, then from its release until its last read.
double SinkDrainUs(BareSink& sink, const Bytes& bytes) {
  sink.Forget();
  sink.Hold(true);
  const int fd = Connect(sink.Port());
  if (fd < 0) return -1;
  const bool sent = SendAll(fd, bytes);
  ::close(fd);
  const int64_t start = NowUs();
  sink.Hold(false);
  const int64_t end = sink.LastReadUs();
  return sent ? static_cast<double>(end - start) : -1;
}

}  // namespace

int main(int, char** argv) {
  const fs::path program = fs::absolute(fs::path(argv[0])).parent_path().parent_path() / "bin" / "vprinter";
  tovek::test::TempFolder dir("vprinter-intake-bench");
  BareSink sink;
  if (sink.Port() == 0) {
    std::fprintf(stderr, "vprinter_intake_bench: cannot listen on 127.0.0.1\n");
    return 1;
  }
  bool met = true;
  auto failed = [&](const std::string& what) {
    std::fprintf(stderr, "vprinter_intake_bench: %s failed\n", what.c_str());
    met = false;
  };
  tovek::bench::PrintHeader("Virtual printer intake over TCP against a bare loopback sink");
  {
    PrinterProgram printer(program, {});
    for (const size_t mb : {1, 10, 100}) {
      const Bytes text = PlainText(mb * 1000 * 1000);
      const int rounds = mb == 100 ? 5 : mb == 10 ? 11 : 21;
      const double sinkMs = BestMs(sink.Port(), text, rounds);
      const double printerMs = BestMs(printer.Port(), text, rounds);
      const std::string what = "plain text, " + std::to_string(mb) + " MB";
      if (sinkMs < 0 || printerMs < 0) {
        failed(what);
        continue;
      }
      met &= tovek::bench::Print({what, printerMs, sinkMs, "ms", 5.0,
                                  Rate(text.size(), printerMs) + "; limit: the sink, " + Rate(text.size(), sinkMs)});
    }
  }
  for (const size_t mb : {1, 10}) {
    const fs::path out = dir.Path() / ("render-" + std::to_string(mb));
    fs::create_directories(out);
    PrinterProgram printer(program, {"--render", out.string()});
    const Bytes text = PlainText(mb * 1000 * 1000);
    const double sinkMs = BestMs(sink.Port(), text, 3);
    const double printerMs = BestMs(printer.Port(), text, 3);
    const std::string what = "plain text with --render, " + std::to_string(mb) + " MB";
    if (sinkMs < 0 || printerMs < 0) {
      failed(what);
      continue;
    }
    const double goalMs = text.size() / (kRenderGoalMbPerS * 1e6) * 1000.0;
    met &= tovek::bench::Print({what, printerMs, goalMs, "ms", 1.0,
                                Rate(text.size(), printerMs) + "; limit: 30 MB/s; the sink " +
                                    Rate(text.size(), sinkMs)});
  }
  {
    const Bytes text = PlainText(100 * 1000);
    double printerUs = 1e300, sinkUs = 1e300, engineUs = 1e300;
    bool ok = true;
    for (int round = 0; round < 51 && ok; ++round) {
      const double p = PrinterDrainUs(text), s = SinkDrainUs(sink, text);
      ok = p >= 0 && s >= 0;
      printerUs = std::min(printerUs, p);
      sinkUs = std::min(sinkUs, s);
      engineUs = std::min(engineUs, EngineUs(text));
    }
    if (!ok) {
      failed("draining after the close");
    } else {
      char note[160];
      std::snprintf(note, sizeof note,
                    "from the release of what was buffered; limit: the sink's %.3f ms + the engine's own %.3f ms",
                    sinkUs / 1000.0, engineUs / 1000.0);
      met &= tovek::bench::Print({"100 KB buffered, then the connection closed", printerUs / 1000.0,
                                  (sinkUs + engineUs) / 1000.0, "ms", 2.0, note});
    }
  }
  return met ? 0 : 1;
}
