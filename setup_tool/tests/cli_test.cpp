// kestrova-cli run as a real program against the virtual printer: on a
// pseudo-terminal mapped to COM1 in the program's environment, or as the
// parallel register layer's plugin.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "escpos/download.h"
#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

// The virtual printer as the parallel layer's plugin, its capture in dir.
std::string ParallelPlugin(const TempFolder& dir, const std::string& config = "") {
  return ParallelPluginEnv(dir.Path() / "capture.bin", config);
}

// A data root and a serial virtual printer on COM1 for one run.
class CliTest : public ::testing::Test {
 public:
  explicit CliTest(tovek::test::PrinterLine line = tovek::test::PrinterLine::Pty)
      : printer{tovek::test::VirtualPrinterOptions::OnComPort(1, line)} {}
  void SetUp() override { ASSERT_TRUE(printer.Ok()) << printer.Error(); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }
  std::string RootOption() const { return "--root " + Root().string() + " "; }
  CliRun Run(const std::string& args, const std::string& env = "") { return RunCli(env, RootOption() + args); }

  TempFolder dir;
  tovek::test::VirtualPrinter printer;
};

// One row per kind of failure a job ends with, and the exit code it gives.
struct ExitCase {
  const char* name;
  std::function<void(CliTest&)> arrange;
  std::function<std::string(CliTest&)> env;
  std::string args;  // "{dir}" stands for the test's folder
  FailureKind kind;
  int exitCode;
  std::string output;  // part of what is printed
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class CliExitCode : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitCode, FollowsTheJobsFailureKind) {
  const ExitCase& c = GetParam();
  EXPECT_EQ(cli::ExitCodeFor(c.kind), c.exitCode) << "the table of exit codes";
  // A first run seeds the data root; the case then changes what it needs.
  ASSERT_EQ(Run("settings show").exitCode, 0);
  if (c.arrange) c.arrange(*this);
  std::string args = c.args;
  if (const size_t at = args.find("{dir}"); at != std::string::npos) args.replace(at, 5, dir.Path().string());
  const CliRun run = Run(args, c.env ? c.env(*this) : "");
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
  EXPECT_NE(cli::ExitCodeHelp().find(std::to_string(c.exitCode) + " "), std::string::npos);
  // The subcommand's own --help lists the code it gave.
  const CliRun help = Run(args + " --help");
  EXPECT_NE(help.output.find("\n  " + std::to_string(c.exitCode) + (c.exitCode < 10 ? "   " : "  ")), std::string::npos)
      << help.output;
}

const ExitCase kExitCases[] = {
    {"Done", nullptr, nullptr, "--port COM1 testpage rec1", FailureKind::None, 0, ""},
    {"Cancelled", nullptr, nullptr, "--port COM1 settings download", FailureKind::Cancelled, 6,
     "Are you sure to download setting to Printer ?"},
    {"NoPort", nullptr, nullptr, "--port none --yes settings download", FailureKind::NoPort, 3,
     "Please Choose the com port !"},
    {"Port", nullptr, [](CliTest& t) { return "TOVEK_COM6=" + (t.dir.Path() / "gone").string(); },
     "--port COM6 testpage rec1", FailureKind::Port, 3, "gone): No such file or directory"},
    {"NoAnswer", [](CliTest& t) { t.printer.SetSilent(true); }, [](CliTest&) { return "TOVEK_CLOCK_SCALE=400"; },
     "--port COM1 --yes settings download", FailureKind::NoAnswer, 4, "Connecting Error !!"},
    {"WrongAnswer",
     [](CliTest& t) {
       auto settings = t.printer.Engine().Settings();
       settings.key = "QWERTQWERT";
       t.printer.SetSettings(settings);
     },
     nullptr, "--port COM1 --yes settings download", FailureKind::WrongAnswer, 5, "IRC_CHECK Error !!"},
    {"File", [](CliTest& t) { WriteBytes(t.Root() / "flash3", {0x01}); }, nullptr,
     "--port COM1 --yes settings download", FailureKind::File, 7, "flash3"},
    {"Stalled", nullptr, [](CliTest& t) { return "TOVEK_CLOCK_SCALE=400 " + ParallelPlugin(t.dir, "off"); },
     "--parallel LPT1 testpage rec1", FailureKind::Stalled, 8, "LPT1: the printer stayed busy"},
    {"NoRestart",
     [](CliTest& t) {
       WriteBytes(t.dir.Path() / "new.firm", std::vector<uint8_t>(196608, 0x5A));
       tovek::vprinter::PrinterFaults faults;
       faults.programmingNeverEnds = true;
       t.printer.SetFaults(faults);
     },
     // The clock runs fast enough for the programming and restart waits
     // (14 s, 1.4 s here), slow enough that the line's 5000 ms standstill
     // bound outlasts a busy machine's pause in the printer's intake: the
     // image (192 KB) is more than the pseudo-terminal holds, so the printer's
     // thread in this process must run within the bound's real time (500 ms;
     // at 100 times, 50 ms went by without it on a loaded machine).
     [](CliTest&) { return "TOVEK_CLOCK_SCALE=10"; }, "--port COM1 --yes firmware update {dir}/new.firm",
     FailureKind::NoRestart, 9, "Status : Updata Firmware Error!!"},
    {"Refused", nullptr, nullptr, "--port COM1 firmware update ''", FailureKind::Refused, 10, "No file be selected !"},
    {"NothingDone", nullptr, [](CliTest& t) { return ParallelPlugin(t.dir); }, "--parallel LPT1 selftest",
     FailureKind::NothingDone, 11, "nothing was done on the chosen link"},
};

// Every kind of the exit code table has its row above.
TEST(CliExitCodes, EveryKindIsTried) {
  for (const cli::ExitCodeRow& row : cli::kExitCodes) {
    EXPECT_TRUE(std::any_of(std::begin(kExitCases), std::end(kExitCases),
                            [&](const ExitCase& c) { return c.kind == row.kind; }))
        << KindName(row.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliExitCode, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, HelpListsEveryExitCode) {
  const CliRun help = Run("--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const cli::ExitCodeRow& row : cli::kExitCodes) {
    EXPECT_NE(help.output.find(row.meaning), std::string::npos) << row.meaning << "\n" << help.output;
  }
  EXPECT_NE(help.output.find("2   usage"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("TOVEK_CLOCK_SCALE=F"), std::string::npos) << help.output;
}

// Runs kestrova-cli on a terminal of its own (a pseudo-terminal for its input
// and output) and types `answer` when it asks OK/Cancel.
CliRun RunCliOnTerminal(const std::string& args, const std::string& answer) {
  const std::string command = std::string(std::getenv("TOVEK_BIN")) + "/kestrova-cli " + args;
  CliRun run;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool answered = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 30000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    run.output.append(buffer, static_cast<size_t>(n));
    if (!answered && run.output.find("[OK/Cancel] ") != std::string::npos) {
      const std::string line = answer + "\n";
      EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      answered = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Every job whose page asks "Are you sure to Load ?" once a file is chosen
// asks it on the command line too: nothing is done unless it is confirmed
// (--yes, or OK typed on a terminal); a run without a terminal and without
// --yes, and an answer other than OK, end as cancelled (6).
struct LoadCase {
  const char* name;
  std::string args;  // "{dir}" stands for the test's folder
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class CliLoadConfirmation : public CliTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CliLoadConfirmation, NothingIsDoneUnlessConfirmed) {
  ASSERT_EQ(Run("settings show").exitCode, 0);
  WriteBytes(dir.Path() / "new.firm", std::vector<uint8_t>(196608, 0x5A));
  std::string args = GetParam().args;
  if (const size_t at = args.find("{dir}"); at != std::string::npos) args.replace(at, 5, dir.Path().string());
  const auto before = Snapshot(dir.Path());

  const CliRun unattended = Run("--port COM1 " + args);
  EXPECT_EQ(unattended.exitCode, 6) << unattended.output;
  EXPECT_NE(unattended.output.find("Load File: Are you sure to Load ?"), std::string::npos) << unattended.output;
  EXPECT_NE(unattended.output.find("give --yes to confirm"), std::string::npos) << unattended.output;

  const CliRun refused = RunCliOnTerminal(RootOption() + "--port COM1 " + args, "n");
  EXPECT_EQ(refused.exitCode, 6) << refused.output;
  EXPECT_NE(refused.output.find("Load File: Are you sure to Load ?"), std::string::npos) << refused.output;

  EXPECT_EQ(Changed(before, Snapshot(dir.Path())), std::set<std::string>{});
  EXPECT_TRUE(printer.Settle());
  EXPECT_TRUE(printer.Captured().empty());
}

const LoadCase kLoadCases[] = {
    {"firmwareUpdate", "firmware update {dir}/new.firm"},
    {"codePageSet", "codepage set 3 PC858 19"},
    {"compoundDownload", "compound download ex_Korean.code"},
    {"programmerImage", "maintenance program-image {dir}/new.firm"},
};
INSTANTIATE_TEST_SUITE_P(Jobs, CliLoadConfirmation, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// OK typed on the terminal goes on with the job.
TEST_F(CliTest, LoadConfirmedOnTheTerminal) {
  const CliRun run = RunCliOnTerminal(RootOption() + "codepage set 3 PC858 19", "OK");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("4th   19    PC858"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(Root() / "Codepage Table" / "Codepage.pending"));
}

// The window's answer errors name no port; the command line adds it on a
// line of its own, with the line settings it was tried at.
TEST_F(CliTest, AnswerErrorsNameThePortOnALineOfTheirOwn) {
  const std::string port = "COM1 (" + printer.DevicePath() + ") at 9600,n,8,1\n";
  auto settings = printer.Engine().Settings();
  settings.key = "QWERTQWERT";
  printer.SetSettings(settings);
  const CliRun wrong = Run("--port COM1 --line 9600,n,8,1 --yes settings download");
  EXPECT_EQ(wrong.exitCode, 5) << wrong.output;
  EXPECT_NE(wrong.output.find("IRC_CHECK Error !!\n" + port), std::string::npos) << wrong.output;
  printer.SetSilent(true);
  const CliRun silent = Run("--port COM1 --line 9600,n,8,1 --yes settings download", "TOVEK_CLOCK_SCALE=400");
  EXPECT_EQ(silent.exitCode, 4) << silent.output;
  EXPECT_NE(silent.output.find("Connecting Error !!\n" + port), std::string::npos) << silent.output;
}

// Each subcommand's --help shows examples of its own and the exit codes it
// can give, not the program's examples and whole table; a group's shows the
// examples of its subcommands.
TEST_F(CliTest, EachSubcommandsHelpShowsItsOwnExamplesAndExitCodes) {
  const std::string everyCode = cli::ExitCodeHelp();
  const auto lines = [](const std::string& text, const std::string& heading) {
    std::vector<std::string> found;
    size_t at = text.find(heading + "\n");
    if (at == std::string::npos) return found;
    at += heading.size() + 1;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos && end > at; at = end + 1)
      found.push_back(text.substr(at, end - at));
    return found;
  };
  for (const char* path : {"settings show", "settings download", "testpage", "selftest", "logo list", "logo add",
                           "logo clear", "logo preview", "logo download", "logo print", "codepage show", "codepage set",
                           "codepage download", "font build", "compound download", "firmware update",
                           "maintenance program-image", "maintenance compare", "init"}) {
    SCOPED_TRACE(path);
    const CliRun help = Run(std::string(path) + " --help");
    ASSERT_EQ(help.exitCode, 0) << help.output;
    const std::vector<std::string> examples = lines(help.output, "Examples:");
    EXPECT_FALSE(examples.empty()) << help.output;
    for (const std::string& example : examples) {
      EXPECT_EQ(example.rfind("  kestrova-cli ", 0), 0u) << example;
      EXPECT_NE(example.find(std::string(" ") + path), std::string::npos) << example;
    }
    const std::vector<std::string> codes = lines(help.output, "Exit status:");
    EXPECT_EQ(codes.front().rfind("  0   success", 0), 0u) << help.output;
    EXPECT_LT(codes.size(), lines(everyCode, "Exit status:").size()) << "not the whole table\n" << help.output;
    EXPECT_NE(help.output.find("  2   usage"), std::string::npos) << help.output;
    EXPECT_EQ(help.output.find("Each subcommand has its own --help"), std::string::npos) << help.output;
  }
  for (const char* group : {"settings", "logo", "codepage", "font", "compound", "firmware", "maintenance"}) {
    SCOPED_TRACE(group);
    const CliRun help = Run(std::string(group) + " --help");
    const std::vector<std::string> examples = lines(help.output, "Examples:");
    EXPECT_FALSE(examples.empty()) << help.output;
    for (const std::string& example : examples) EXPECT_NE(example.find(std::string(" ") + group + " "), std::string::npos);
  }
}

// Jobs that reach the printer, on a pseudo-terminal and over TCP.
class CliLineTest : public CliTest, public ::testing::WithParamInterface<tovek::test::PrinterLine> {
 public:
  CliLineTest() : CliTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Lines, CliLineTest, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(CliLineTest, SettingsDownloadReachesThePrinter) {
  const CliRun run = Run("--port COM1 --yes settings download --mode '3 inch' --density Dark --cutter ON "
                         "--baud 19200 --compound 4 --graphic-buffer ' 6kB'");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Download Finish !!"), std::string::npos) << run.output;
  ASSERT_TRUE(printer.WaitForBytes(27));
  const std::vector<uint8_t> record = {/*mode*/ 1, /*baud*/ 1, /*cutter*/ 1, 0, /*near-end from mode*/ 1, 0, 0,
                                       /*compound*/ 4, /*buffer*/ 2, 0, /*density*/ 2, 0, 0};
  EXPECT_EQ(printer.Captured(), SettingsWire({0x01, 0x0D}, record));
  const CliRun shown = Run("settings show");
  EXPECT_NE(shown.output.find("Printer Density (--density): 2 \"Dark\""), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("Link speed (Sbaud): 1 \"19200,n,8,1\""), std::string::npos) << shown.output;
}

TEST_F(CliTest, NewBaudRateIsTheStoredOneElseTheWindowsStartChoice) {
  // No stored record: 115200 as the window's NewBaud starts; then the stored one.
  struct Step {
    std::string settings;
    uint8_t baudSent;
  };
  for (const Step& step : {Step{"", 3}, Step{"--baud 38400", 2}, Step{"--density Dark", 2}}) {
    SCOPED_TRACE(step.settings);
    printer.ClearCapture();
    const CliRun run = Run("--port COM1 --yes settings download " + step.settings);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(printer.WaitForBytes(27)) << run.output;
    EXPECT_EQ(printer.Captured().at(15), step.baudSent) << "record byte 2";
  }
}

TEST_F(CliTest, UsageErrors) {
  struct Case {
    std::string args;
    std::string output;
    std::string env = "";
  };
  for (const Case& c : {Case{"--port COM1 --yes settings download --density Purple", "--density"},
                        Case{"--port COM1 testpage nothing", "nothing"}, Case{"--port COM9 selftest", "--port"},
                        Case{"", "command"}, Case{"--parallel LPT1 --port COM1 selftest", "--parallel"},
                        Case{"--port COM1 testpage rec1 --bogus", "unknown option \"--bogus\""},
                        Case{"--port COM1 selftest", "TOVEK_CLOCK_SCALE must be a number above 0, not \"fast\"",
                             "TOVEK_CLOCK_SCALE=fast"}}) {
    SCOPED_TRACE(c.args);
    const CliRun run = Run(c.args, c.env);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("kestrova-cli: ", 0), 0u) << "one error style\n" << run.output;
  }
  EXPECT_TRUE(printer.Captured().empty()) << "a line with a mistake runs nothing";
}

// Line settings are read where they are given: a bad --line is bad use
// before anything is asked, written or sent, on a new data root (which is not
// made) and on one that holds a record (which stays as it was).
TEST_F(CliTest, BadLineSettingsAreBadUseBeforeAnythingIsDone) {
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--port COM1 --line garbage --yes settings download",
       "kestrova-cli: --line: bad line settings \"garbage\": expected baud,parity,data bits,stop bits such as "
       "\"9600,n,8,1\""},
      {"--yes settings download --baud 9600 --line 9600,x,8,1",
       "kestrova-cli: --line: bad line settings \"9600,x,8,1\": parity must be n, e, o, m or s"},
      {"--line 9600,n,9,1 testpage rec1", "kestrova-cli: --line: bad line settings \"9600,n,9,1\": data bits must be 5, 6, 7 or 8"},
  };
  for (const bool stored : {false, true}) {
    if (stored) {
      ASSERT_EQ(Run("--port COM1 --yes settings download --density Dark").exitCode, 0);
      ASSERT_TRUE(printer.WaitForBytes(27));
      printer.ClearCapture();
    }
    const std::vector<uint8_t> record = stored ? ReadBytes(Root() / "user_setting") : std::vector<uint8_t>();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      const CliRun run = Run(c.args);
      EXPECT_EQ(run.exitCode, 2) << run.output;
      EXPECT_EQ(run.output.rfind(c.message + "\n", 0), 0u) << run.output;
      EXPECT_EQ(run.output.find("Are you sure"), std::string::npos) << "nothing is asked\n" << run.output;
      if (stored) {
        EXPECT_EQ(ReadBytes(Root() / "user_setting"), record) << "nothing is written";
      } else {
        EXPECT_FALSE(std::filesystem::exists(Root())) << "the data root is not made";
      }
    }
    EXPECT_FALSE(printer.WaitForBytes(1, 100)) << "nothing is sent";
  }
}

TEST_F(CliTest, LinkAndDataOptionsMayFollowTheSubcommand) {
  const CliRun run = Run("settings download --density Dark --yes --port COM1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(printer.WaitForBytes(27));
}

// A stored link speed byte 0xFF selects the parallel link as the window's
// loader does: the tool says so, and says when that leaves nothing to do.
TEST_F(CliTest, StoredParallelLinkIsSaid) {
  ASSERT_EQ(Run("settings show").exitCode, 0);  // seeds the new data root
  WriteBytes(Root() / "user_setting", {0, 1, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const CliRun sent = Run("testpage rec1", ParallelPlugin(dir));
  EXPECT_EQ(sent.exitCode, 0) << sent.output;
  EXPECT_NE(sent.output.find("selects the parallel link: LPT1"), std::string::npos) << sent.output;
  EXPECT_EQ(ReadBytes(dir.Path() / "capture.bin"), ReadBytes(SeedFolder() / "testpage/rec1.p"));

  const CliRun selftest = Run("selftest", ParallelPlugin(dir));
  EXPECT_EQ(selftest.exitCode, cli::ExitCodeFor(FailureKind::NothingDone)) << selftest.output;
  EXPECT_NE(selftest.output.find("nothing was done on the chosen link"), std::string::npos) << selftest.output;

  // --port chooses the serial link; nothing is said then.
  const CliRun serial = Run("--port COM1 selftest");
  EXPECT_EQ(serial.exitCode, 0) << serial.output;
  EXPECT_EQ(serial.output.find("parallel"), std::string::npos) << serial.output;
  EXPECT_TRUE(printer.WaitForBytes(2));
  EXPECT_EQ(printer.State().testPagesPrinted, 1);
}

// A data root is made whole when it is new; later a file the person deleted
// stays deleted: no shipped bytes go to the printer in its place.
TEST_F(CliTest, AnExistingDataRootIsNeverSeededAgain) {
  ASSERT_EQ(Run("settings show").exitCode, 0);
  ASSERT_TRUE(std::filesystem::exists(Root() / "flash3"));
  std::filesystem::remove(Root() / "flash3");
  std::filesystem::remove(Root() / "testpage" / "rec1.p");

  const CliRun download = Run("--port COM1 --yes settings download");
  EXPECT_EQ(download.exitCode, cli::ExitCodeFor(FailureKind::File)) << download.output;
  EXPECT_NE(download.output.find("Cannot read flash3"), std::string::npos) << download.output;
  EXPECT_FALSE(std::filesystem::exists(Root() / "flash3"));

  // A missing test page is created empty and sends nothing.
  const CliRun page = Run("--port COM1 testpage rec1");
  EXPECT_EQ(page.exitCode, 0) << page.output;
  EXPECT_EQ(std::filesystem::file_size(Root() / "testpage" / "rec1.p"), 0u);
  EXPECT_FALSE(printer.WaitForBytes(1, 100)) << "nothing reached the printer";
}

// Under a private umask every file of a new data root is private, the
// programming key's kestrova.conf among them, and so are the files the jobs
// write into it later.
TEST_F(CliTest, ANewDataRootFollowsTheUmask) {
  ASSERT_EQ(Run("--port COM1 --yes settings download", "umask 077;").exitCode, 0);
  ASSERT_EQ(Run("logo add " + (Root() / "logos" / "kestrova_mark.bmp").string(), "umask 077;").exitCode, 0);
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
    struct stat st {};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, entry.is_directory() ? 0700u : 0600u) << entry.path();
    files += entry.is_regular_file();
  }
  EXPECT_GT(files, 30);
  EXPECT_TRUE(std::filesystem::exists(Root() / "kestrova.conf"));
  EXPECT_TRUE(std::filesystem::exists(Root() / "user_setting"));
}

// init brings back what is missing, never overwrites, and says what it added.
TEST_F(CliTest, InitAddsWhatIsMissingAndListsIt) {
  const CliRun first = Run("init");
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("made from the shipped data"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("testpage/rec2.p"), std::string::npos) << first.output;

  std::filesystem::remove(Root() / "flash3");
  std::filesystem::remove(Root() / "testpage" / "rec2.p");
  WriteBytes(Root() / "testpage" / "rec3.p", {0x1B, 0x40});  // the person's own page
  const CliRun again = Run("init");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("Added to"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("  flash3\n"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("  testpage/rec2.p\n"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("rec3.p"), std::string::npos) << again.output;
  EXPECT_EQ(ReadBytes(Root() / "flash3"), ReadBytes(SeedFolder() / "flash3"));
  EXPECT_EQ(ReadBytes(Root() / "testpage" / "rec3.p"), (std::vector<uint8_t>{0x1B, 0x40}));

  const CliRun nothing = Run("init");
  EXPECT_EQ(nothing.exitCode, 0) << nothing.output;
  EXPECT_NE(nothing.output.find("Nothing to add"), std::string::npos) << nothing.output;
}

// A setting file that cannot be read is named with the reason, and the job
// stops before the printer is reached.
TEST_F(CliTest, UnreadableSettingFilesStopBeforeAnythingIsSent) {
  struct Case {
    const char* file;
    std::string args;
    std::string message;
  };
  for (const Case& c : {Case{"user_setting", "--port COM1 testpage rec1", "Cannot read user_setting ("},
                        Case{"user_setting", "--port COM1 --yes settings download", "Cannot read user_setting ("},
                        Case{"kestrova.conf", "--port COM1 --yes settings download", "kestrova.conf: cannot be read"}}) {
    SCOPED_TRACE(c.args);
    TempFolder fresh;
    const std::string root = "--root " + (fresh.Path() / "root").string() + " ";
    ASSERT_EQ(RunCli("", root + "settings show").exitCode, 0);
    std::filesystem::remove(fresh.Path() / "root" / c.file);
    std::filesystem::create_directory(fresh.Path() / "root" / c.file);
    const CliRun run = RunCli("", root + c.args);
    EXPECT_EQ(run.exitCode, cli::ExitCodeFor(FailureKind::File)) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Is a directory"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(printer.WaitForBytes(1, 100)) << "nothing reached the printer";
}

TEST_F(CliTest, ParallelLinkThroughTheVirtualPrinterPlugin) {
  const CliRun sent = Run("--parallel LPT1 testpage barcode", ParallelPlugin(dir));
  EXPECT_EQ(sent.exitCode, 0) << sent.output;
  EXPECT_EQ(ReadBytes(dir.Path() / "capture.bin"), ReadBytes(SeedFolder() / "testpage/barpic-a.p"));

  const CliRun absent = Run("--parallel LPT2 testpage rec2",
                            "TOVEK_PARPORT=ppdev TOVEK_PARPORT_LPT2=" + (dir.Path() / "no-parport").string());
  EXPECT_EQ(absent.exitCode, 3) << absent.output;
  EXPECT_NE(absent.output.find("no-parport"), std::string::npos) << absent.output;
}

}  // namespace
}  // namespace kestrova::test
