#include "simulator/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>
#include <vector>

#include "escpos/download.h"

namespace tovek::vprinter {

const char kControlHelp[] =
    "status BYTE                 answer to DLE EOT 1 (0x16 ready, 0x12, 0x1E cover open)\n"
    "id BYTE                     answer to GS I 1\n"
    "wrong-key-answer BYTE       answer to an entry command with a wrong key\n"
    "key TEXT                    programming key (10 bytes)\n"
    "drawer open|close           open or close the cash drawer\n"
    "drawer-close-ms MS          an opened drawer closes after MS (0: only on command)\n"
    "silent on|off               answer nothing at all\n"
    "malfunction on|off          firmware lost: 0xAA unasked when the port opens\n"
    "programming-ms MS           flash programming time after a font or firmware image\n"
    "fault silent-after N        answer nothing after N answers (-1: off)\n"
    "fault wrong-at N [BYTE]     answer N (from 1) is BYTE instead (0: off)\n"
    "fault delay MS              every answer leaves MS later\n"
    "fault drop-after N          close the link after N received bytes (-1: off)\n"
    "fault programming-forever on|off\n"
    "fault clear                 no faults\n"
    "parallel off|on             parallel printer switched off / on\n"
    "parallel run BYTE...|none|engine   bytes of each parallel status read\n"
    "dump                        settings, faults and stored state\n"
    "log [N]                     the last N log lines (default 20)\n"
    "save                        write the state folder now\n"
    "render                      write out the page in progress (vprinter --render DIR)\n"
    "help                        this text\n";

bool ParseNumberText(const std::string& text, long long min, long long max, long long* out) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || !(std::isxdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')) return false;
  if (hex && digits[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseByteText(const std::string& text, uint8_t* out) {
  long long v;
  if (!ParseNumberText(text, 0, 255, &v)) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

namespace {

constexpr size_t kMaxControlLine = 4096;

bool ParseNumber(const std::string& text, long long* out) {
  return ParseNumberText(text, LLONG_MIN, LLONG_MAX, out);
}

bool ParseByte(const std::string& text, uint8_t* out) { return ParseByteText(text, out); }

bool ParseOnOff(const std::string& text, bool* out) {
  if (text == "on" || text == "1" || text == "true") return *out = true, true;
  if (text == "off" || text == "0" || text == "false") return *out = false, true;
  return false;
}

}  // namespace

std::string RunControlCommand(PrinterEngine& engine, ParallelPrinter* parallel, const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.empty()) return "error: empty command\n";
  const std::string& cmd = w[0];
  auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  auto bad = [&](const std::string& what) { return "error: " + cmd + ": " + what + "\n"; };
  PrinterSettings s = engine.Settings();
  PrinterFaults f = engine.Faults();
  uint8_t byte = 0;
  long long n = 0;
  bool on = false;

  if (cmd == "help") return kControlHelp;
  if (cmd == "dump") return engine.Dump();
  if (cmd == "save") {
    std::string error;
    return engine.Save(&error) ? "ok\n" : "error: " + error + "\n";
  }
  if (cmd == "render") {
    const auto reply = engine.FlushPage();
    if (!reply) return bad("this printer renders no pages (start it with --render DIR)");
    return *reply + "\n";
  }
  if (cmd == "log") {
    long long count = 20;
    if (w.size() > 1 && (!ParseNumber(arg(1), &count) || count < 0)) return bad("expected a line count");
    std::vector<std::string> lines = engine.LogLines();
    size_t from = lines.size() > static_cast<size_t>(count) ? lines.size() - static_cast<size_t>(count) : 0;
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }
  if (cmd == "status" || cmd == "id" || cmd == "wrong-key-answer") {
    if (!ParseByte(arg(1), &byte)) return bad("expected a byte value such as 0x16");
    if (cmd == "status") engine.SetStatus(byte);
    if (cmd == "id") s.printerId = byte, engine.SetSettings(s);
    if (cmd == "wrong-key-answer") s.wrongKeyAnswer = byte, engine.SetSettings(s);
    return "ok\n";
  }
  if (cmd == "key") {
    if (arg(1).size() != escpos::kProgrammingKeyLength) return bad("the key is 10 characters");
    s.key = arg(1);
    engine.SetSettings(s);
    return "ok\n";
  }
  if (cmd == "drawer") {
    if (arg(1) != "open" && arg(1) != "close") return bad("expected open or close");
    engine.SetDrawerOpen(arg(1) == "open");
    return "ok\n";
  }
  if (cmd == "drawer-close-ms" || cmd == "programming-ms") {
    if (!ParseNumber(arg(1), &n) || n < 0 || n > 0xFFFFFFFFLL) return bad("expected milliseconds");
    (cmd == "drawer-close-ms" ? s.drawerCloseMs : s.programmingMs) = static_cast<uint32_t>(n);
    engine.SetSettings(s);
    return "ok\n";
  }
  if (cmd == "silent" || cmd == "malfunction") {
    if (!ParseOnOff(arg(1), &on)) return bad("expected on or off");
    (cmd == "silent" ? s.silent : s.malfunction) = on;
    engine.SetSettings(s);
    return "ok\n";
  }
  if (cmd == "fault") {
    const std::string kind = arg(1);
    if (kind == "clear") {
      engine.SetFaults(PrinterFaults{});
      return "ok\n";
    }
    if (kind == "programming-forever") {
      if (!ParseOnOff(arg(2), &on)) return bad("expected on or off");
      f.programmingNeverEnds = on;
    } else if (kind == "silent-after" || kind == "wrong-at" || kind == "delay" || kind == "drop-after") {
      if (!ParseNumber(arg(2), &n) || n < -1 || (kind == "delay" && (n < 0 || n > 0xFFFFFFFFLL))) {
        return bad("expected a number");
      }
      if (kind == "silent-after") f.silentAfterAnswers = n;
      if (kind == "drop-after") f.dropLinkAfterBytes = n;
      if (kind == "delay") f.answerDelayMs = static_cast<uint32_t>(n);
      if (kind == "wrong-at") {
        f.wrongAnswerAt = n;
        if (w.size() > 3) {
          if (!ParseByte(arg(3), &byte)) return bad("expected a byte value");
          f.wrongByte = byte;
        }
      }
    } else {
      return bad("unknown fault '" + kind + "'");
    }
    engine.SetFaults(f);
    return "ok\n";
  }
  if (cmd == "parallel") {
    if (!parallel) return bad("this printer has no parallel side");
    if (arg(1) == "off" || arg(1) == "on") {
      parallel->SetSwitchedOff(arg(1) == "off");
      return "ok\n";
    }
    if (arg(1) == "run") {
      if (arg(2) == "engine") {
        parallel->SetStatusRun(std::nullopt);
        return "ok\n";
      }
      std::vector<uint8_t> run;
      if (arg(2) != "none") {
        for (size_t i = 2; i < w.size(); ++i) {
          if (!ParseByte(w[i], &byte)) return bad("expected byte values");
          run.push_back(byte);
        }
        if (run.empty()) return bad("expected byte values, none or engine");
      }
      parallel->SetStatusRun(run);
      return "ok\n";
    }
    return bad("expected off, on or run");
  }
  return "error: unknown command '" + cmd + "' (try help)\n";
}

ControlServer::ControlServer(PrinterEngine& engine, ParallelPrinter* parallel)
    : engine_(engine), parallel_(parallel) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& socketPath, std::string* error) {
  sockaddr_un addr{};
  if (socketPath.size() >= sizeof addr.sun_path) {
    if (error) *error = "control socket path too long: " + socketPath;
    return false;
  }
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    if (error) *error = std::string("cannot create the control socket: ") + std::strerror(errno);
    return false;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      if (error) *error = "cannot listen on " + socketPath + ": a file that is not a socket is there";
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    ::unlink(socketPath.c_str());  // left behind by an earlier run
  }
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  path_ = socketPath;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControlServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    thread_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ControlServer::Run() {
  while (!stop_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, 500) <= 0 || !(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string line;
    char c;
    bool tooLong = false;
    // One line, read with a bound on time and length.
    for (;;) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      if (::read(client, &c, 1) != 1 || c == '\n') break;
      if (line.size() >= kMaxControlLine) {
        tooLong = true;  // never run a cut-off command
        break;
      }
      line += c;
    }
    std::string reply = tooLong ? "error: command longer than " + std::to_string(kMaxControlLine) + " bytes\n"
                                : RunControlCommand(engine_, parallel_, line);
    size_t done = 0;
    while (done < reply.size()) {
      ssize_t n = ::send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(client);
  }
}

bool SendControlCommand(const std::string& socketPath, const std::string& command, std::string* reply,
                        std::string* error) {
  sockaddr_un addr{};
  if (socketPath.size() >= sizeof addr.sun_path) {
    if (error) *error = "control socket path too long: " + socketPath;
    return false;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (error) *error = "cannot reach the virtual printer at " + socketPath + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::string line = command + "\n";
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  reply->clear();
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (reply->empty()) {
    // Every command has a reply; none means the printer did not serve this one.
    if (error) *error = "no reply from the virtual printer at " + socketPath;
    return false;
  }
  return true;
}

}  // namespace tovek::vprinter
