// kestrova-cli run as a real program against a scripted printer on a pty.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <numeric>

#include "platform/base/programming_key.h"
#include "setup_tool/tests/pty_printer.h"
#include "setup_tool/tests/test_support.h"

namespace kestrova::test {
namespace {

constexpr int kPort = 5;

struct CliRun {
  int exitCode = -1;
  std::string output;
};

CliRun Cli(const std::string& env, const std::string& args) {
  const std::string cli = std::string(std::getenv("TOVEK_BIN")) + "/kestrova-cli";
  const std::string command = env + " " + cli + " " + args + " </dev/null 2>&1";
  CliRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) run.output.append(buffer, n);
  const int status = pclose(p);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<size_t> SettingsAnswers() {
  std::vector<size_t> v(14);
  std::iota(v.begin(), v.end(), size_t{11});
  return v;
}

TEST(KestrovaCli, JobsAndTheirExitCodes) {
  struct Case {
    const char* name;
    std::string env;
    std::string args;
    PtyPrinter::Policy policy;
    int exitCode;
    std::string output;  // part of what is printed
    size_t bytesSent;
  };
  auto acks = [](std::vector<size_t> at, uint8_t byte = 0xAA) -> PtyPrinter::Policy {
    return [=](size_t i, uint8_t) {
      for (size_t n : at)
        if (n == i) return std::vector<uint8_t>{byte};
      return std::vector<uint8_t>{};
    };
  };
  TempFolder dir;
  const std::string root = "--root " + (dir.Path() / "root").string();
  const std::string port = " --port COM" + std::to_string(kPort) + " ";
  const std::string rec1Path = std::string(KESTROVA_TEST_SEED_DIR) + "/testpage/rec1.p";
  const Case cases[] = {
      {"download acknowledged", "", root + port + "--yes settings download --mode '3 inch' --density Dark --cutter ON "
                                       "--baud 19200 --compound 4 --graphic-buffer ' 6kB'",
       acks(SettingsAnswers()), 0, "Download Finish !!", 27},
      {"silent printer", "KESTROVA_TIME_SCALE=400", root + port + "--yes settings download", nullptr, 4,
       "Connecting Error !!", 12},
      {"wrong answer", "", root + port + "--yes settings download", acks({11}, 0x21), 5, "IRC_CHECK Error !!", 12},
      {"not confirmed", "", root + port + "settings download", acks(SettingsAnswers()), 6,
       "Are you sure to download setting to Printer ?", 0},
      {"no port chosen", "", root + " --port none --yes settings download", nullptr, 3,
       "Please Choose the com port !", 0},
      {"port that cannot be opened", "TOVEK_COM6=" + (dir.Path() / "gone").string(),
       root + " --port COM6 testpage rec1", nullptr, 3, "gone): No such file or directory", 0},
      {"test page", "", root + port + "testpage rec1", nullptr, 0, "", ReadBytes(rec1Path).size()},
      {"printer's own test page", "", root + port + "selftest", nullptr, 0, "", 2},
      {"bad setting value", "", root + port + "--yes settings download --density Purple", nullptr, 2, "--density",
       0},
      {"unknown test page", "", root + port + "testpage nothing", nullptr, 2, "unknown test page", 0},
      {"stored settings shown", "", root + " settings show", nullptr, 0,
       "Printer Density (--density): 2 \"Dark\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPrinter printer(kPort);
    ASSERT_TRUE(printer.Ok());
    printer.SetPolicy(c.policy);
    const CliRun run = Cli("TOVEK_COM" + std::to_string(kPort) + "=" + printer.SlavePath() + " " + c.env, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    printer.WaitForCount(c.bytesSent, 500);
    EXPECT_EQ(printer.ReceivedCount(), c.bytesSent);
    if (std::string(c.name) == "download acknowledged") {
      std::vector<uint8_t> wire = {0x1C, 0xC6};
      wire.insert(wire.end(), tovek::kDefaultProgrammingKey, tovek::kDefaultProgrammingKey + 10);
      wire.insert(wire.end(), {0x01, 0x0D, /*mode*/ 1, /*baud*/ 1, /*cutter*/ 1, 0, /*near-end from mode*/ 1, 0, 0,
                               /*compound*/ 4, /*buffer*/ 2, 0, /*density*/ 2, 0, 0});
      EXPECT_EQ(printer.Received(), wire);
    }
    if (std::string(c.name) == "test page") {
      EXPECT_EQ(printer.Received(), ReadBytes(rec1Path));
    }
  }
}

}  // namespace
}  // namespace kestrova::test

namespace kestrova::test {
namespace {

TEST(KestrovaCli, NewBaudRateIsTheStoredOneElseTheWindowsStartChoice) {
  // No stored record: 115200 as the window's NewBaud starts; then the stored one.
  TempFolder dir;
  const std::string root = "--root " + (dir.Path() / "root").string();
  const std::string port = " --port COM" + std::to_string(kPort) + " ";
  struct Step {
    std::string settings;
    uint8_t baudSent;
  };
  for (const Step& step : {Step{"", 3}, Step{"--baud 38400", 2}, Step{"--density Dark", 2}}) {
    SCOPED_TRACE(step.settings);
    PtyPrinter printer(kPort);
    ASSERT_TRUE(printer.Ok());
    printer.AckAfter(SettingsAnswers());
    const CliRun run = Cli("TOVEK_COM" + std::to_string(kPort) + "=" + printer.SlavePath(),
                           root + port + "--yes settings download " + step.settings);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(printer.WaitForCount(27)) << run.output;
    EXPECT_EQ(printer.Received().at(15), step.baudSent) << "record byte 2";
  }
}

TEST(KestrovaCli, ParallelLinkThroughTheVirtualPrinterPlugin) {
  TempFolder dir;
  const std::string root = "--root " + (dir.Path() / "root").string();
  const std::string capture = (dir.Path() / "capture.bin").string();
  const std::string plugin = "TOVEK_PARPORT=plugin TOVEK_PARPORT_PLUGIN=" + std::string(std::getenv("TOVEK_LIB")) +
                             "/libtovek_vprinter_parallel.so TOVEK_PARPORT_CONFIG=capture=" + capture;
  const CliRun sent = Cli(plugin, root + " --parallel LPT1 testpage barcode");
  EXPECT_EQ(sent.exitCode, 0) << sent.output;
  EXPECT_EQ(ReadBytes(capture), ReadBytes(std::string(KESTROVA_TEST_SEED_DIR) + "/testpage/barpic-a.p"));

  const CliRun selftest = Cli(plugin, root + " --parallel LPT1 selftest");
  EXPECT_EQ(selftest.exitCode, 0) << selftest.output;

  const CliRun absent = Cli("TOVEK_PARPORT=ppdev TOVEK_PARPORT_LPT2=" + (dir.Path() / "no-parport").string(),
                            root + " --parallel LPT2 testpage rec2");
  EXPECT_EQ(absent.exitCode, 3) << absent.output;
  EXPECT_NE(absent.output.find("no-parport"), std::string::npos) << absent.output;
}

}  // namespace
}  // namespace kestrova::test
