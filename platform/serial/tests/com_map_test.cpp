/*
 * Checks how COM port names are mapped to devices, through the library calls and through the
 * tovek-ports program run as a child process. Environment variables point both at a ports file in
 * the test's own folder, so what one writes the other reads. SetUp clears variables first, because
 * they belong to the process and outlast the test that set them. Where a write must fail or wait,
 * a forked child does it and answers by exit code or through a pipe. The last test uses sockets
 * and pseudo-terminals as printers and holds them through SerialLine.
 */
#include "platform/serial/com_map.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A temporary home, config folder and ports file; no TOVEK_COM<n> from outside.
class ComMap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    // COM12 is the highest port a test here sets; a test that sets a higher one must raise this
    // bound, or its value stays for the tests after it.
    for (int n = 1; n <= 12; ++n) unsetenv(("TOVEK_COM" + std::to_string(n)).c_str());
    ports_ = dir_ / "ports";
    setenv("TOVEK_PORTS", ports_.c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }

  // The temporary stream replaces the old content and closes at the end of the statement, so the
  // text is in the file for the next reader. The folder must exist already.
  void WriteFile(const std::string& text) { std::ofstream(ports_) << text; }
  std::string ReadFile() {
    std::ifstream in(ports_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the real tovek-ports; returns its exit code and its output.
  int Run(const std::string& arguments, std::string* output) {
    const char* bin = std::getenv("TOVEK_BIN");
    const std::string program = bin ? std::string(bin) + "/tovek-ports" : "tovek-ports";
    // The shell splits the arguments, so a test can pass an empty one as ''. Standard error is
    // joined in, so a message is found whichever stream it went to.
    FILE* pipe = popen((program + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    output->clear();
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
    const int status = pclose(pipe);
    // A program ended by a signal gives -1, so it cannot pass for one of the exit codes the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  tovek::test::TempFolder folder_{"tovek-commap"};
  fs::path dir_;
  fs::path ports_;
};

TEST_F(ComMap, EnvironmentOverFileOverDefault) {
  // COM1 stands in both the file and the environment; COM4 has an empty variable and no line, so
  // it falls to the default. The default for port n is /dev/ttyS with n - 1: COM8 gives
  // /dev/ttyS7.
  WriteFile("# printers on this bench\nCOM1=/dev/ttyUSB0\n com2 = /dev/ttyACM1 \nCOM3=/dev/pts/7\n");
  setenv("TOVEK_COM1", "/dev/pts/9", 1);
  setenv("TOVEK_COM4", "", 1);  // empty: not set
  struct Case {
    const char* name;
    const char* device;
    tovek::ComPortOrigin origin;
  };
  const Case cases[] = {
      {"COM1", "/dev/pts/9", tovek::ComPortOrigin::Environment},
      {"com2", "/dev/ttyACM1", tovek::ComPortOrigin::PortsFile},
      {"COM 3", "/dev/pts/7", tovek::ComPortOrigin::PortsFile},
      {"4", "/dev/ttyS3", tovek::ComPortOrigin::Default},
      {"COM8", "/dev/ttyS7", tovek::ComPortOrigin::Default},
      {"COM12", "/dev/ttyS11", tovek::ComPortOrigin::Default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto number = tovek::ParseComPortName(c.name);
    ASSERT_TRUE(number);
    const auto mapping = tovek::ResolveComPort(*number);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->device, c.device);
    EXPECT_EQ(mapping->origin, c.origin);
    EXPECT_EQ(tovek::ComPortDevice(c.name), c.device);
  }
  // COM0 and COM256 lie just outside the range of 1 to 255; the others are wrong in form.
  for (const char* bad : {"COM0", "COM256", "LPT1", "COM", "COM1x", "", "-1", "COM-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(tovek::ComPortDevice(bad));
  }
  EXPECT_FALSE(tovek::ComPortDevice(0));
  EXPECT_FALSE(tovek::ComPortDevice(256));
}

TEST_F(ComMap, PortsFileLocationFollowsTheEnvironment) {
  EXPECT_EQ(tovek::ComPortsFile(), ports_.string());
  // The path now comes from HOME, as SetUp also removed XDG_CONFIG_HOME; once that is set, it wins
  // over HOME.
  unsetenv("TOVEK_PORTS");
  EXPECT_EQ(tovek::ComPortsFile(), (dir_ / "home/.config/tovek/ports").string());
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  EXPECT_EQ(tovek::ComPortsFile(), (dir_ / "config/tovek/ports").string());
}

TEST_F(ComMap, BadLinesAreReportedAndGoodOnesKept) {
  WriteFile("COM1=/dev/ttyUSB0\nnonsense\nCOM0=/dev/x\nCOM2=\nCOM3=/dev/ttyUSB3\n");
  const tovek::ComPortEntries read = tovek::ReadComPortsFile();
  EXPECT_EQ(read.entries, (std::map<int, std::string>{{1, "/dev/ttyUSB0"}, {3, "/dev/ttyUSB3"}}));
  ASSERT_TRUE(read.problem);
  EXPECT_EQ(read.problem->Text(), ports_.string() + ": line 2 is not COM<n>=<device>: \"nonsense\"");
  // A ports file that is not there counts as an empty map, not as a problem.
  fs::remove(ports_);
  const tovek::ComPortEntries none = tovek::ReadComPortsFile();
  EXPECT_TRUE(none.entries.empty());
  // gtest evaluates the streamed text only on failure, when there is a problem to dereference.
  EXPECT_FALSE(none.problem) << none.problem->Text();
}

TEST_F(ComMap, WritesKeepOtherLinesAndCreateTheFolder) {
  unsetenv("TOVEK_PORTS");
  const fs::path file = dir_ / "home/.config/tovek/ports";
  // Neither home nor the folders below it exist yet, so this write has to make them.
  ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(2, "/dev/ttyUSB1")));
  ASSERT_TRUE(fs::exists(file));
  setenv("TOVEK_PORTS", file.c_str(), 1);
  ports_ = file;
  WriteFile("# bench 3\nCOM2=/dev/ttyUSB1\nCOM5=/dev/ttyS9\n");
  ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(2, "/dev/pts/4")));
  ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(7, "/dev/ttyACM0")));
  // COM2 is changed in its place and COM7 added at the end; an empty device, as below, removes the
  // entry.
  EXPECT_EQ(ReadFile(), "# bench 3\nCOM2=/dev/pts/4\nCOM5=/dev/ttyS9\nCOM7=/dev/ttyACM0\n");
  ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(5, "")));
  EXPECT_EQ(ReadFile(), "# bench 3\nCOM2=/dev/pts/4\nCOM7=/dev/ttyACM0\n");

  EXPECT_EQ(tovek::test::FailureText(tovek::WriteComPortEntry(0, "/dev/x")), "COM0: port numbers run from 1 to 255");
  // Written as it is, this path would make two lines, the second an entry for another port.
  EXPECT_EQ(tovek::test::FailureText(tovek::WriteComPortEntry(1, "/dev/x\nCOM2=/dev/y")),
            "\"/dev/x\nCOM2=/dev/y\": a device path cannot start or end with blanks or hold a line break");
  EXPECT_EQ(ReadFile(), "# bench 3\nCOM2=/dev/pts/4\nCOM7=/dev/ttyACM0\n");
  // Nothing but the ports file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A write that cannot finish (the file size limit stops it midway) leaves the
// ports file as it was, with its permissions, names the file that failed and
// leaves no temporary file; the next write goes through.
TEST_F(ComMap, FailedWriteKeepsTheOldFile) {
  WriteFile("# bench\nCOM1=/dev/ttyUSB0\n");
  // A replacement file made with default permissions would usually differ from this, which the
  // last check would show.
  fs::permissions(ports_, fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = ReadFile();
  const std::string longPath = "/dev/" + std::string(4000, 'x');
  // The size limit holds for a whole process, and a lowered hard limit cannot be raised again
  // without privilege, so it goes into a child: the write at the end of the test must run without
  // it.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process; ignored, it lets the write fail with an error the
    // library can report.
    signal(SIGXFSZ, SIG_IGN);
    // The old file has 26 bytes, which makes the limit 36, while the new entry alone needs 4011.
    rlimit limit{before.size() + 10, before.size() + 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const tovek::Status written = tovek::WriteComPortEntry(2, longPath);
    const std::string error = tovek::test::FailureText(written);
    // The .tmp- name shows that new content goes to a file beside the ports file, which is why the
    // old one stays whole.
    const bool named = error.find(ports_.string() + ".tmp-") == 0 && error.find("cannot write") != std::string::npos;
    // 42 stands apart from the codes of an ordinary exit. _exit skips exit handlers and
    // destructors that belong to the parent's test run.
    _exit(!written && named ? 42 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
  EXPECT_EQ(ReadFile(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "a temporary file is left";

  ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(2, "/dev/ttyUSB1")));
  EXPECT_EQ(ReadFile(), before + "COM2=/dev/ttyUSB1\n");
  EXPECT_EQ(fs::status(ports_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A change waits for another program's lock on the ports file (its folder) at
// most 10 s of the platform clock, then fails naming the lock and who holds
// it; the file stays as it was. The waiting writer is a child process on a
// test clock, so the wait costs no real time (and a wait without end is
// seen as one).
TEST_F(ComMap, AWriteWaitsForAnotherProgramsLockTenSecondsAtMost) {
  WriteFile("COM1=/dev/ttyUSB0\n");
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The lock belongs to this open of the folder, so a writer that opens the folder anew has to
  // wait for it.
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    tovek::ManualClock clock;
    tovek::ScopedClock scope(clock);
    const tovek::Status written = tovek::WriteComPortEntry(2, "/dev/ttyUSB1");
    const std::string report =
        (written ? "written" : written.error().Text()) + " at " + std::to_string(clock.NowMs()) + " ms";
    _exit(::write(result[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(result[1]);
  pollfd done{result[0], POLLIN, 0};
  // This bound is real time. The parent has closed its writing end, so a child that ends without a
  // report wakes the poll too; the text is then empty and the checks below fail.
  const bool ended = ::poll(&done, 1, 20000) == 1;
  if (!ended) ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(ended) << "the writer still waits for the lock";
  char text[1024] = {};
  const ssize_t n = ::read(result[0], text, sizeof text - 1);
  ::close(result[0]);
  const std::string report(text, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(report.rfind("cannot change the ports file: the lock of the ports file " + ports_.string() +
                             " (its folder): still locked by pid " + std::to_string(::getpid()) + " (",
                         0),
            0u)
      << report;
  // Matches clock readings from 10000 to 10099 ms, so the wait may run over a little.
  EXPECT_NE(report.find(") after 10 s at 100"), std::string::npos) << report;
  EXPECT_EQ(ReadFile(), "COM1=/dev/ttyUSB0\n");
  ::close(folder);
  // The child is gone and the descriptor closed, so nothing holds the lock any more and the same
  // change goes through.
  ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(2, "/dev/ttyUSB1")));
  EXPECT_EQ(ReadFile(), "COM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n");
}

TEST_F(ComMap, ProgramSetListUnsetRoundTrip) {
  std::string out;
  ASSERT_EQ(Run("set COM1 /dev/pts/5", &out), 0) << out;
  EXPECT_EQ(tovek::ComPortDevice(1), "/dev/pts/5");

  // Without arguments the program prints the list, which ends at COM8 when no higher port is
  // mapped.
  ASSERT_EQ(Run("", &out), 0) << out;
  EXPECT_NE(out.find("Ports file: " + ports_.string()), std::string::npos) << out;
  EXPECT_NE(out.find("COM1   /dev/pts/5"), std::string::npos) << out;
  EXPECT_NE(out.find("(ports file)"), std::string::npos) << out;
  EXPECT_NE(out.find("COM8   /dev/ttyS7"), std::string::npos) << out;
  EXPECT_EQ(out.find("COM9"), std::string::npos) << out;

  setenv("TOVEK_COM2", "/dev/ttyUSB4", 1);
  ASSERT_EQ(Run("get com2", &out), 0) << out;
  EXPECT_EQ(out, "/dev/ttyUSB4\n");
  ASSERT_EQ(Run("list", &out), 0) << out;
  EXPECT_NE(out.find("(environment TOVEK_COM2)"), std::string::npos) << out;

  ASSERT_EQ(Run("unset COM1", &out), 0) << out;
  EXPECT_EQ(out, "COM1 removed from " + ports_.string() + "\n");
  EXPECT_EQ(tovek::ComPortDevice(1), "/dev/ttyS0");
  // A port without an entry: nothing to remove, and the file is not touched.
  ASSERT_EQ(Run("set COM2 /dev/ttyUSB2", &out), 0) << out;
  // The time is compared as well as the text, because a rewrite with the same bytes would show
  // only in the time.
  const auto written = fs::last_write_time(ports_);
  const std::string before = ReadFile();
  ASSERT_EQ(Run("unset COM6", &out), 0) << out;
  EXPECT_EQ(out, "COM6 has no entry in " + ports_.string() + ": nothing removed\n");
  EXPECT_EQ(ReadFile(), before);
  EXPECT_EQ(fs::last_write_time(ports_), written);
}

TEST_F(ComMap, ProgramRefusesBadUseAndLeavesTheFileAlone) {
  WriteFile("COM1=/dev/ttyUSB0\n");
  struct Case {
    const char* arguments;
    int code;
    const char* message;
  };
  // Wrong use exits with 2 and prints the usage; a device that cannot be mapped exits with 1, as
  // the next test shows.
  const Case cases[] = {
      {"set COM0 /dev/x", 2, "\"COM0\" is not a port name"},
      {"set COM1", 2, "set needs PORT DEVICE"},
      {"set COM1 ''", 2, "the device path is empty"},
      {"frobnicate", 2, "unknown command \"frobnicate\""},
      {"unset", 2, "unset needs PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    EXPECT_EQ(Run(c.arguments, &out), c.code);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("Usage: tovek-ports"), std::string::npos) << out;
  }
  EXPECT_EQ(ReadFile(), "COM1=/dev/ttyUSB0\n");
  std::string out;
  ASSERT_EQ(Run("--help", &out), 0);
  EXPECT_NE(out.find("TOVEK_COM<n>"), std::string::npos) << out;
}

// The map takes network and USB printers; the list says of each port what
// kind it is and whether it can be opened now, naming who holds it.
TEST_F(ComMap, ProgramMapsEachKindAndSaysWhetherItCanBeOpened) {
  // A listening socket, and one bound without listening (it refuses).
  auto bound = [](bool listening, std::string* url) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back for the
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    // A port that is bound but not listening refuses connections, and no other program can take it
    // meanwhile. On the listening one no accept is needed: the kernel completes connections by
    // itself.
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    *url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return fd;
  };
  std::string printer, refusing;
  const int listener = bound(true, &printer);
  const int closedPort = bound(false, &refusing);
  int masters[2] = {-1, -1}, slaves[2] = {-1, -1};
  char names[2][128] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(openpty(&masters[i], &slaves[i], names[i], nullptr, nullptr), 0);
  const std::string pty = names[0];
  // The prefix has a pseudo-terminal treated as a USB printer, so that kind can be opened and held
  // without one.
  const std::string usbStandIn = std::string("usblp:") + names[1];

  std::string out;
  ASSERT_EQ(Run("set COM3 " + printer, &out), 0) << out;
  EXPECT_NE(out.find("COM3 = " + printer + ", network"), std::string::npos) << out;
  // A device that is missing now is still mapped, with a note. The address without a host and the
  // bare word below are refused and do not reach the file.
  ASSERT_EQ(Run("set COM4 /dev/usb/lp-tovek-none", &out), 0) << out;
  EXPECT_NE(out.find("note: /dev/usb/lp-tovek-none does not exist now"), std::string::npos) << out;
  ASSERT_EQ(Run("set COM5 " + usbStandIn, &out), 0) << out;
  EXPECT_EQ(Run("set COM6 tcp://:9100", &out), 1);
  EXPECT_NE(out.find("bad network address \"tcp://:9100\": no host"), std::string::npos) << out;
  // A word is none of the kinds.
  EXPECT_EQ(Run("set COM7 banana", &out), 1);
  EXPECT_NE(out.find("bad device \"banana\": not a serial line or USB printer"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(), "COM3=" + printer + "\nCOM4=/dev/usb/lp-tovek-none\nCOM5=" + usbStandIn + "\n");
  setenv("TOVEK_COM12", refusing.c_str(), 1);
  setenv("TOVEK_COM1", pty.c_str(), 1);

  // The list is made by a child process while this one holds the lines, so the pid it reports must
  // be the test's own.
  const std::string self = "in use by pid " + std::to_string(getpid()) + " (";
  struct Case {
    const char* name;
    bool hold;  // the test holds COM3 and COM5 while the list is made
    std::string com1, com3, com5;
  };
  const Case cases[] = {
      {"free", false, "free", "reachable", "free"},
      {"held", true, self, self, self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so the lines close at the end of each pass and leave the ports
    // free.
    tovek::SerialLine line1, line3, line5;
    if (c.hold) {
      ASSERT_TRUE(tovek::test::Succeeded(line1.Open(pty, {9600})));
      ASSERT_TRUE(tovek::test::Succeeded(line3.Open(printer, {9600})));
      ASSERT_TRUE(tovek::test::Succeeded(line5.Open(usbStandIn, {9600})));
    }
    ASSERT_EQ(Run("list", &out), 0) << out;
    // The line break before the name and the blank after it keep COM1 from matching COM12. A
    // missing row gives an empty string, on which the checks fail.
    auto row = [&](int port) {
      const std::string start = "COM" + std::to_string(port) + " ";
      const size_t at = out.find("\n" + start);
      return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(row(1).find("serial line  (environment TOVEK_COM1)"), std::string::npos) << out;
    EXPECT_NE(row(1).find(c.com1), std::string::npos) << row(1);
    EXPECT_NE(row(3).find(printer), std::string::npos) << out;
    EXPECT_NE(row(3).find("network      (ports file)"), std::string::npos) << row(3);
    EXPECT_NE(row(3).find(c.com3), std::string::npos) << row(3);
    EXPECT_NE(row(4).find("USB printer  (ports file)"), std::string::npos) << row(4);
    EXPECT_NE(row(4).find("no such device"), std::string::npos) << row(4);
    EXPECT_NE(row(5).find("USB printer"), std::string::npos) << row(5);
    EXPECT_NE(row(5).find(c.com5), std::string::npos) << row(5);
    EXPECT_NE(row(12).find(refusing), std::string::npos) << out;
    EXPECT_NE(row(12).find("connection refused"), std::string::npos) << row(12);
  }
  // Without the probe the kind is still named, but not whether the port can be reached.
  ASSERT_EQ(Run("list --no-probe", &out), 0) << out;
  EXPECT_EQ(out.find("reachable"), std::string::npos) << out;
  EXPECT_NE(out.find("network      (ports file)"), std::string::npos) << out;
  for (int i = 0; i < 2; ++i) close(masters[i]), close(slaves[i]);
  close(listener);
  close(closedPort);
}

}  // namespace
