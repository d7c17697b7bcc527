// The ostrel program as a process without a window: --run against the virtual
// printer on COM1, its messages on standard output and its exit codes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "simulator/fixture/virtual_printer.h"
#include "test_program/tests/ostrel_rig.h"

extern char** environ;

namespace {

struct ProgramRun {
  int exitCode = -1;  // -1: did not start, or killed after the time limit
  std::string out;
  std::string err;
};

// Runs bin/ostrel with arguments in the current folder and this environment.
ProgramRun Ostrel(const std::vector<std::string>& args, int timeoutMs = 30000) {
  ProgramRun run;
  const char* bin = std::getenv("TOVEK_BIN");
  const std::string path = std::string(bin != nullptr ? bin : ".") + "/ostrel";
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int fds[2] = {out[0], err[0]};
  bool killed = false;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd >= 0) polls[n++] = {fd, POLLIN, 0};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(polls, n, static_cast<int>(left)) < 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (polls[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
      const bool isOut = polls[i].fd == fds[0];
      if (got > 0) {
        (isOut ? run.out : run.err).append(buffer, static_cast<size_t>(got));
      } else {
        close(polls[i].fd);
        fds[isOut ? 0 : 1] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    world.ConfigureDevice("KX510", "COM1");
  }
  ostrel_test::OstrelWorld world;
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(1)};
};

TEST_F(ProgramTest, RunsTheScenariosWithoutAWindow) {
  const ProgramRun run = Ostrel({"--device", "KX510", "--run", "receipt,barcode,kanji,bitmap,checkhealth"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Nobody can press the CheckHealth dialog's buttons here: it closes at once.
  const std::vector<std::string> lines = {
      "-- receipt",   "OutputCompleteEvent: Complete printing [OK] -> OK",
      "-- barcode",   "-- kanji",
      "-- bitmap",    "-- checkhealth",
      "dialog \"Printer Check Health Interactive\": [Start] [Close]",
      "SetupPOS: CheckHealth method successful.  CheckHealthText = Interactive Check : Canceled "
      "ResultCodeExtended = 0 [OK] -> OK",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    at = run.out.find(line + "\n", at);
    EXPECT_NE(at, std::string::npos) << "missing in order: " << line << "\n" << run.out;
  }
  EXPECT_EQ(run.err, "");
  // Each scenario's commands reached the printer on COM1, in the scenarios' order.
  const std::vector<std::string> commands = {
      "GS * 16 5",                                    // OPEN: SetBitmap of 123.bmp
      "GS / 3",                                       // the receipt's logo
      "GS k 68 8 (print barcode EAN-8: \"48247320\")",  // its barcodes
      "GS k 67 13 (print barcode EAN-13: \"4902720005074\")",
      "ESC i",                                        // its cut
      "GS k 69 4 (print barcode CODE39: \"TEST\")",     // the barcode scenario's last
      "FS &",                                         // Kanji on, off
      "FS .",
      "GS v 0",                                       // opos.bmp
      "DLE EOT 1",                                    // CheckHealth's status request
  };
  ASSERT_TRUE(printer.WaitForLog("DLE EOT 1"));
  const std::vector<std::string> log = printer.LogLines();
  size_t line = 0;
  for (const std::string& command : commands) {
    while (line < log.size() && log[line].rfind(command, 0) != 0) ++line;
    EXPECT_LT(line, log.size()) << "missing in order: " << command;
  }
  // A normal start registered the automation object with the program's path.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{5B2E9C41-7D3A-4E86-A1F0-6C84D2B937E5}\\LocalServer32", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char path[512] = {};
  DWORD size = sizeof path - 1;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::string(path), std::string(std::getenv("TOVEK_BIN")) + "/ostrel");
}

// A device whose port cannot be opened: the service object says so when
// OPEN claims it, and Ostrel shows the failure and ends non-zero instead of
// printing a receipt into nothing.
TEST_F(ProgramTest, APortThatCannotBeOpenedFailsTheOpen) {
  setenv("TOVEK_COM2", world.folder().File("ttyUSB7").c_str(), 1);
  world.ConfigureDevice("KX510", "COM2");
  const ProgramRun run = Ostrel({"--device", "KX510", "--run", "receipt"});
  unsetenv("TOVEK_COM2");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "Ostrel: Claim error [OK] -> OK\n");
  EXPECT_TRUE(printer.LogLines().empty());
}

TEST_F(ProgramTest, HelpNamesTheTimeScale) {
  const ProgramRun run = Ostrel({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("TOVEK_CLOCK_SCALE=F"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, ExitCodesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // exactly, or the start of stderr when exitCode is 2
    const char* clockScale = nullptr;  // TOVEK_CLOCK_SCALE for the run
  };
  const Case cases[] = {
      {{"--device", "kx510", "--run", "receipt"}, 1, "Ostrel: Please input the correct DeviceName. [OK] -> OK\n"},
      {{"--device", "KX630", "--run", "receipt"}, 1, "Ostrel: Open error [OK] -> OK\n"},
      {{"--run", "receipt"}, 2, "ostrel: --run requires --device\nUsage: ostrel [OPTIONS]\n"},
      {{"--device", "KX510", "--run", "receipt,print"}, 2, "ostrel: --run: print not in"},
      {{"--device", "KX510", "--run", "receipt", "--embedding"}, 2,
       "ostrel: --embedding serves an automation client and cannot be used with --run\n"},
      {{"--device", "KX510", "--colour"}, 2, "ostrel: unknown option \"--colour\"\n"},
      {{"--device", "KX510", "--run", "receipt"}, 2,
       "ostrel: TOVEK_CLOCK_SCALE must be a number above 0, not \"-1\"\n", "-1"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    if (c.clockScale != nullptr) setenv("TOVEK_CLOCK_SCALE", c.clockScale, 1);
    const ProgramRun run = Ostrel(c.args);
    unsetenv("TOVEK_CLOCK_SCALE");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(run.err.rfind(c.out, 0), 0u) << run.err;
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out, c.out);
    }
  }
}

}  // namespace
