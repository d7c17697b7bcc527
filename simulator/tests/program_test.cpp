// The vprinter program as people and scripts run it: a child process, its
// device path on standard output, the control socket, signals, the state
// folder, capture and log files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "escpos/download.h"
#include "platform/base/raw_file.h"
#include "platform/serial/com_map.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "simulator/fixture/virtual_printer.h"
#include "simulator/tests/tcp_client.h"

namespace tovek {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts the built binary as a child process, waits for the first line on its standard
// output, which names the device or address, and then drives it from outside. Start gives a Child
// that holds the process and the read ends of its two pipes; Ask exchanges bytes over the serial
// line, and Ctl runs the same binary once more as a client of the control socket. Reading that
// first line comes before use of the link, the socket or the ports file, since the tests take it
// as the sign that these are in place. Capture, log and restored files are checked after Wait has
// seen the exit.
std::string Program() {
  const char* bin = std::getenv("TOVEK_BIN");
  return std::string(bin ? bin : ".") + "/vprinter";
}

// Owns the process and both pipe ends: a test that stops early at a failed ASSERT still leaves no
// printer running, because the destructor kills and reaps it.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int err = -1;  // its standard error

  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }

  // Reads a line of standard output (bounded).
  std::string Line(int fd, int ms = 5000) {
    std::string line;
    char c;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      // A timeout, end of file and a newline all end the line, so an empty result can mean any of
      // them. Reading one byte at a time leaves what follows the newline in the pipe for the next
      // Line or Rest.
      if (::poll(&p, 1, ms) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  // Reads to end of file, which comes once every process holding the write end has closed it. The
  // 5 seconds bound each silence, not the whole read.
  std::string Rest(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }
  // Waits for the exit (bounded); the exit code, or -1.
  int Wait(int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        // The process is reaped and its number may be reused, so the destructor must not signal it
        // any more.
        pid = -1;
        // A death by signal is reported as shells do it: SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }
};

std::unique_ptr<Child> Start(std::vector<std::string> args) {
  auto child = std::make_unique<Child>();
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of the started program, where a stray write end
  // would hold back end of file. The dup2 copies on 1 and 2 don't carry the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return child;
  child->pid = ::fork();
  if (child->pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The pointers lead into program and args, so both must stay alive and unchanged until execv.
    std::vector<char*> argv;
    std::string program = Program();
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers copied
    // from the test process; 127 is the shell's code for a command not found.
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's own write ends are closed by now; if they stayed open, Rest would not see end of
  // file when the child ends.
  child->out = out[0];
  child->err = err[0];
  return child;
}

// Collects answers until expected bytes are there or ms have passed, so a short result means a
// timeout. It can return more than expected, as one read takes up to 64 bytes; with expected 0 it
// returns without reading.
Bytes Ask(SerialLine& line, const Bytes& send, size_t expected, int ms = 2000) {
  if (!send.empty()) {
    EXPECT_TRUE(tovek::test::Succeeded(line.Write(send)));
  }
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < expected && std::chrono::steady_clock::now() < end) {
    uint8_t buf[64];
    size_t n = line.ReadWaiting(buf);
    got.insert(got.end(), buf, buf + n);
    if (!n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

std::string Ctl(const std::string& socket, const std::string& command, int* code = nullptr) {
  auto child = Start({"ctl", socket, command});
  // The output is read to its end before the wait, so a long reply can't fill the pipe and block
  // the client.
  std::string reply = child->Rest(child->out);
  int rc = child->Wait();
  if (code) *code = rc;
  return reply;
}

Bytes ReadFile(const std::string& path) { return tovek::ReadFileBytes(path); }

TEST(VprinterProgram, ServesTheLineAndTheControlSocketAndKeepsItsState) {
  test::TempFolder dir;
  const std::string state = dir.File("state"), capture = dir.File("capture.bin"), log = dir.File("log.txt"),
                    socket = dir.File("ctl.sock"), link = dir.File("printer");
  const std::vector<std::string> args{"--state", state, "--capture", capture, "--log", log,
                                      "--control", socket, "--link", link, "--status", "0x12"};
  Bytes sent;
  {
    auto child = Start(args);
    const std::string device = child->Line(child->out);
    // rfind with position 0 tests for a prefix. The streamed error text is read only when the
    // check fails.
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << child->Rest(child->err);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), device);
    SerialLine line;
    ASSERT_TRUE(tovek::test::Succeeded(line.Open(link, {115200})));
    EXPECT_EQ(Ask(line, {0x10, 0x04, 0x01}, 1), Bytes{0x12});
    EXPECT_EQ(Ctl(socket, "status 0x1E"), "ok\n");
    EXPECT_EQ(Ask(line, {0x10, 0x04, 0x01}, 1), Bytes{0x1E});
    int code = 0;
    // 300 is above 255, the largest value a status byte can hold.
    EXPECT_EQ(Ctl(socket, "status 300", &code).rfind("error: status:", 0), 0u);
    EXPECT_EQ(code, 1);
    // A settings download.
    Bytes download{0x1C, 0xC6};
    download.insert(download.end(), escpos::kDefaultProgrammingKey,
                    escpos::kDefaultProgrammingKey + escpos::kProgrammingKeyLength);
    // The first two bytes are the flash3 bytes, the other thirteen (3 to 15) the settings record
    // that the second run dumps as 0x03 to 0x0F.
    for (uint8_t b = 1; b <= 15; ++b) download.push_back(b);
    // One answer after the key, two for flash3 and eleven for record bytes 1 to 11 make 14; the
    // last two record bytes are not answered.
    EXPECT_EQ(Ask(line, download, 14).size(), 14u);
    // The capture should hold the bytes of the serial line in order: the two status requests, then
    // the download. The ctl commands went over the socket and are not part of it.
    sent = {0x10, 0x04, 0x01, 0x10, 0x04, 0x01};
    sent.insert(sent.end(), download.begin(), download.end());
    ::kill(child->pid, SIGTERM);
    EXPECT_EQ(child->Wait(), 0);
    // symlink_status looks at the link itself. Following it would report a leftover link as
    // missing too, once the device behind it is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  }
  EXPECT_EQ(ReadFile(capture), sent);
  const Bytes log_text = ReadFile(log);
  EXPECT_NE(std::string(log_text.begin(), log_text.end()).find("DLE EOT 1 (transmit real-time status) -> 0x1E"),
            std::string::npos);
  // A new run on the same state folder knows the record.
  auto again = Start({"--state", state, "--control", socket});
  ASSERT_FALSE(again->Line(again->out).empty());
  EXPECT_NE(Ctl(socket, "dump").find("settings record 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F"),
            std::string::npos);
  ::kill(again->pid, SIGINT);
  EXPECT_EQ(again->Wait(), 0);
}

// --tcp PORT: a network printer on the loopback interface, its address on the
// first line, serving with the same engine and records.
TEST(VprinterProgram, ServesTcpOnLoopback) {
  test::TempFolder dir;
  const std::string capture = dir.File("capture.bin");
  // Port 0 lets the system choose a free port, so the test must take the real one from the first
  // line.
  auto child = Start({"--tcp", "0", "--capture", capture, "--status", "0x12"});
  const std::string device = child->Line(child->out);
  ASSERT_EQ(device.rfind("tcp://127.0.0.1:", 0), 0u) << device << child->Rest(child->err);
  {
    test::Client client(device);
    ASSERT_EQ(client.Connect(), 0);
    client.Send({0x10, 0x04, 0x01});
    EXPECT_EQ(client.Read(1), Bytes{0x12});
  }
  ::kill(child->pid, SIGTERM);
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(ReadFile(capture), (Bytes{0x10, 0x04, 0x01}));
}

// --com with a command: the command finds the printer as COM<n>; its exit code is ours.
TEST(VprinterProgram, RunsACommandWithTheComPortMapped) {
  auto child = Start({"--com", "2", "--", "sh", "-c", "echo \"$TOVEK_COM2\"; exit 3"});
  const std::string device = child->Line(child->out);
  // The command shares the printer's standard output, so its echo follows the device line and must
  // repeat it.
  EXPECT_EQ(child->Line(child->out), device);
  EXPECT_EQ(child->Wait(), 3);
}

// A command that writes and ends at once: the printer still receives every byte,
// even when its line pace has taken in only a few of them by then.
TEST(VprinterProgram, ReceivesWhatACommandWroteJustBeforeItEnded) {
  test::TempFolder dir;
  const std::string capture = dir.File("capture.bin");
  // At 1200 baud and ten bits a byte the line carries 120 bytes a second, so 200 bytes take about
  // 1.7 seconds, long after printf has ended but within Wait's 5 seconds.
  auto child = Start({"--baud", "1200", "--capture", capture, "--", "sh", "-c",
                      "printf '%0200d' 0 > \"$TOVEK_VPRINTER_DEVICE\""});
  child->Line(child->out);
  ASSERT_EQ(child->Wait(), 0);
  EXPECT_EQ(ReadFile(capture), Bytes(200, '0'));
}

// --com without a command: the user's ports file points at the printer while it runs.
TEST(VprinterProgram, WritesAndRestoresThePortsFileEntry) {
  test::TempFolder dir;
  const std::string ports = dir.File("ports");
  { std::ofstream(ports) << "COM4=/dev/ttyUSB9\n"; }
  ::setenv("TOVEK_PORTS", ports.c_str(), 1);
  // The child inherits TOVEK_PORTS, so it edits the same file that ComPortDevice reads in this
  // process.
  auto child = Start({"--com", "4"});
  const std::string device = child->Line(child->out);
  EXPECT_EQ(ComPortDevice(4).value_or(""), device);
  ::kill(child->pid, SIGTERM);
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(ComPortDevice(4).value_or(""), "/dev/ttyUSB9");
  ::unsetenv("TOVEK_PORTS");
}

// The entry survives the printer: killed with SIGKILL, the next start of
// tovek-ports or of another printer gives the user's entry back; runs that
// overlap give it back when the last one ends, in either order.
TEST(VprinterProgram, ThePortsFileEntryComesBackAfterAKillOrOverlappingRuns) {
  test::TempFolder dir;
  const std::string ports = dir.File("ports");
  ::setenv("TOVEK_PORTS", ports.c_str(), 1);
  const std::string bin = std::getenv("TOVEK_BIN") ? std::getenv("TOVEK_BIN") : ".";
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  auto startOn4 = [] {
    auto child = Start({"--com", "4"});
    const std::string device = child->Line(child->out);
    EXPECT_EQ(ComPortDevice(4).value_or(""), device);
    return child;
  };
  // Waits for the exit, so the next step meets a printer that is really gone. SIGKILL can't be
  // caught, which leaves the entry for a later start to restore.
  auto stop = [](std::unique_ptr<Child>& child, int signal) {
    ::kill(child->pid, signal);
    child->Wait();
  };
  const Case cases[] = {
      {"killedThenToolStarts",
       [&] {
         auto a = startOn4();
         stop(a, SIGKILL);
         // Asks for COM1, a different port, so COM4 must come back through the start of the tool
         // alone.
         EXPECT_EQ(std::system((bin + "/tovek-ports get COM1 >/dev/null 2>&1").c_str()), 0);
       }},
      {"killedThenPrinterStarts",
       [&] {
         auto a = startOn4();
         stop(a, SIGKILL);
         // Started without --com, so it claims no port itself and the restored entry is visible
         // while it runs.
         auto b = Start({});
         EXPECT_FALSE(b->Line(b->out).empty());
         EXPECT_EQ(ComPortDevice(4).value_or(""), "/dev/ttyUSB9");
         stop(b, SIGTERM);
       }},
      {"overlapFirstEndsFirst",
       [&] {
         auto a = startOn4();
         auto b = startOn4();
         stop(a, SIGTERM);
         EXPECT_NE(ComPortDevice(4).value_or(""), "/dev/ttyUSB9") << "the running printer lost its port";
         stop(b, SIGTERM);
       }},
      {"overlapLastEndsFirst",
       [&] {
         auto a = startOn4();
         auto b = startOn4();
         stop(b, SIGTERM);
         EXPECT_NE(ComPortDevice(4).value_or(""), "/dev/ttyUSB9") << "the running printer lost its port";
         stop(a, SIGTERM);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(ports) << "COM4=/dev/ttyUSB9\n"; }
    c.run();
    EXPECT_EQ(ComPortDevice(4).value_or(""), "/dev/ttyUSB9");
    // Comparing the whole text also catches leftover lines that a lookup of COM4 would miss.
    EXPECT_EQ(tovek::ReadFileText(ports), "COM4=/dev/ttyUSB9\n");
  }
  ::unsetenv("TOVEK_PORTS");
}

// Faults from the command line.
TEST(VprinterProgram, FaultOptions) {
  // Without --status the normal answer is 0x16. --drop-after counts received bytes: 3 is exactly
  // one request, and the line is gone before its answer.
  struct Case {
    std::vector<std::string> args;
    Bytes answers;  // to three status requests
  } cases[] = {
      {{"--silent-after", "2"}, {0x16, 0x16}},
      {{"--wrong-at", "1", "--wrong-byte", "0x01"}, {0x01, 0x16, 0x16}},
      {{"--silent"}, {}},
      {{"--drop-after", "3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto child = Start(c.args);
    SerialLine line;
    ASSERT_TRUE(tovek::test::Succeeded(line.Open(child->Line(child->out), {9600})));
    const Bytes status{0x10, 0x04, 0x01};
    for (int i = 0; i < 3; ++i) {
      const tovek::Status written = line.Write(status);
      // A printer that drops the line after the first request may have done so already.
      if (i == 0 || c.args[0] != "--drop-after") {
        ASSERT_TRUE(tovek::test::Succeeded(written));
      }
    }
    Bytes got = Ask(line, {}, c.answers.size(), 3000);
    // Waits 100 ms for a byte too many and appends it, so that a surplus answer fails the
    // comparison. For the cases without answers this is the only read that waits.
    Bytes extra = Ask(line, {}, 1, 100);
    got.insert(got.end(), extra.begin(), extra.end());
    EXPECT_EQ(got, c.answers);
  }
}

TEST(VprinterProgram, RejectsBadOptionsNamingThem) {
  test::TempFolder dir;
  const std::string keep = dir.File("keep.txt");  // a user's file that must survive
  { std::ofstream(keep) << "precious"; }
  struct Case {
    std::vector<std::string> args;
    const char* message;
    const char* clockScale = nullptr;  // TOVEK_CLOCK_SCALE for the run
  } cases[] = {
      {{"--status", "0x100"}, "--status"},
      {{"--baud", "fast"}, "--baud"},
      {{"--key", "SHORT"}, "--key"},
      {{"--state", "/proc/no/such/folder"}, "/proc/no/such/folder"},
      {{"--bogus"}, "--help"},
      {{"--link", keep}, "is not a link"},
      {{"--control", keep}, "is not a socket"},
      {{"--tcp", "127.0.0.1:70000"}, "cannot listen on 127.0.0.1:70000: no port 0 to 65535"},
      {{"--tcp", "no.such.host.invalid:9100"}, "cannot listen on no.such.host.invalid:9100"},
      {{"--never-accept"}, "--never-accept needs --tcp"},
      {{"--tcp", "0", "--link", keep}, "--link excludes --tcp"},
      {{}, "TOVEK_CLOCK_SCALE must be a number above 0, not \"slow\"", "slow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Set before the fork so the child inherits it, and removed right after so that later cases
    // start without it.
    if (c.clockScale != nullptr) setenv("TOVEK_CLOCK_SCALE", c.clockScale, 1);
    auto child = Start(c.args);
    unsetenv("TOVEK_CLOCK_SCALE");
    // Reads until the child closes its error output; a printer that accepted the options would
    // keep running, and Wait would then give -1 instead of 2.
    EXPECT_NE(child->Rest(child->err).find(c.message), std::string::npos);
    EXPECT_EQ(child->Wait(), 2);
  }
  // Three cases named this file as a link or socket path; its text must be unchanged after all of
  // them.
  std::ifstream kept(keep);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  auto help = Start({"--help"});
  const std::string text = help->Rest(help->out);
  EXPECT_EQ(help->Wait(), 0);
  // Besides option names the list holds phrases from the help text, so rewording these in the
  // program breaks the test.
  for (const char* option : {"--link", "--com", "--baud", "--state", "--capture", "--log", "--control", "--status",
                             "--key", "--programming-ms", "--silent-after", "--wrong-at", "--delay-ms",
                             "--drop-after", "--programming-forever", "--malfunction", "--tcp", "--never-accept",
                             "second connection waits", "fault delay", "TOVEK_CLOCK_SCALE=F"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace tovek
