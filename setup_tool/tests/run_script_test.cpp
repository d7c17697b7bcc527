// scripts/run and scripts/run-ostrel without a display: the demonstration
// and Ostrel's scenarios on the virtual printer, run as `make run` and `make
// run-ostrel` run them, in temporary run folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup_tool/tests/test_support.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// A script of scripts/ as make runs it, without a display, in the
// environment given (VARIABLE=value words).
CliRun RunScript(const std::string& script, const std::string& environment) {
  const fs::path bin = std::getenv("TOVEK_BIN");
  const fs::path source = std::getenv("TOVEK_SOURCE");
  return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u KESTROVA_HOME -u KESTROVA_SEED -u KESTROVA_RUN_DIR "
                    "-u OSTREL_RUN_DIR " +
                    environment + " timeout 120 '" + (source / "scripts" / script).string() + "' '" +
                    bin.parent_path().string() + "' </dev/null 2>&1");
}
CliRun RunScript(const std::string& environment) { return RunScript("run", environment); }

// Holds a run folder as a run does while it lives: its run.lock taken, the
// holder's pid in it.
class HeldFolder {
 public:
  explicit HeldFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fd_ = ::open((folder / "run.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(::getpid()) + "\n";
    EXPECT_EQ(::write(fd_, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  }
  ~HeldFolder() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// Where `text` is in the output, after `from`; npos when it is not there.
size_t After(const std::string& output, size_t from, const std::string& text) {
  return from == std::string::npos ? std::string::npos : output.find(text, from);
}

TEST(RunScript, DemonstrationReachesTheVirtualPrinter) {
  TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  const CliRun run = RunScript("KESTROVA_RUN_DIR='" + dir.Path().string() + "'");
  const std::string& output = run.output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("kestrova-cli"), std::string::npos) << "says how to run the command line\n" << output;
  EXPECT_NE(output.find("Download Finish !!"), std::string::npos) << output;
  EXPECT_NE(output.find("vprinter: live view on http://127.0.0.1:"), std::string::npos)
      << "says where the live view is\n" << output;

  // Everything the demonstration sent was taken in before the printer stopped:
  // the settings download (27 bytes), the whole test page, the download of the
  // three sample logos (FS q 3 with blocks of 384 x 96, 200 x 80 and 64 x 64
  // dots, three 0x00) and the print of logo 1 with its cut.
  const std::vector<uint8_t> capture = ReadBytes(dir.Path() / "capture.bin");
  const std::vector<uint8_t> page = ReadBytes(SeedFolder() / "testpage/rec1.p");
  ASSERT_FALSE(page.empty());
  const size_t logos = 3 + (4 + 48 * 96) + (4 + 25 * 80) + (4 + 8 * 64) + 3;
  const std::vector<uint8_t> print = {0x1C, 0x70, 0x01, 0x00, 0x1D, 0x56, 0x42, 0x00};
  ASSERT_EQ(capture.size(), 27 + page.size() + logos + print.size()) << output;
  EXPECT_EQ(capture[0], 0x1C);
  EXPECT_EQ(capture[1], 0xC6);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), capture.begin() + 27));
  const auto logoStart = capture.begin() + static_cast<std::ptrdiff_t>(27 + page.size());
  EXPECT_EQ(std::vector<uint8_t>(logoStart, logoStart + 3), (std::vector<uint8_t>{0x1C, 0x71, 0x03}));
  EXPECT_TRUE(std::equal(print.begin(), print.end(), capture.end() - static_cast<std::ptrdiff_t>(print.size())));
  EXPECT_NE(output.find("Transmit Done!!"), std::string::npos) << output;
  EXPECT_NE(output.find("Virtual printer log"), std::string::npos) << output;
  EXPECT_NE(output.find("settings record stored"), std::string::npos) << "the printer's log is shown\n" << output;

  // Each command comes before what it made: the confirmation and the message
  // of the settings download, the progress lines and the message of the logo
  // download, then the printer's own lines and log.
  size_t at = output.find("$ kestrova-cli --port COM1 --yes settings download");
  for (const char* next : {"Are you sure to download setting", "Download Finish !!",
                           "$ kestrova-cli --port COM1 settings show", "$ kestrova-cli --port COM1 logo download",
                           "] 0%", "] 100%", "Transmit Done!!", "$ kestrova-cli --port COM1 logo print 1",
                           "vprinter: rendered", "Virtual printer log"}) {
    const size_t found = After(output, at, next);
    EXPECT_NE(found, std::string::npos) << "\"" << next << "\" in its place\n" << output;
    if (found != std::string::npos) at = found + 1;
  }

  // It ends with the receipts the printer drew (the test page, the logo), each a PNG file.
  for (const char* name : {"receipt-0001.png", "receipt-0002.png"}) {
    const fs::path file = dir.Path() / "receipts" / name;
    EXPECT_NE(output.find("file://" + file.string()), std::string::npos) << output;
    const std::vector<uint8_t> png = ReadBytes(file);
    EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') << file;
  }
}

// Ostrel's five scenarios reach the printer, which a first run sets up with
// the Japanese compound-word font, so the Kanji scenario's codes are its
// characters on the log; Ostrel's lines, the printer's and the log come in
// order, and the receipts the printer drew are listed.
TEST(RunScript, OstrelsScenariosReachTheVirtualPrinter) {
  TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string environment = "OSTREL_RUN_DIR='" + dir.Path().string() + "'";
  const CliRun run = RunScript("run-ostrel", environment);
  const std::string& output = run.output;
  EXPECT_EQ(run.exitCode, 0) << output;
  size_t at = output.find("Setting up the printer: 3 inch paper, the Japanese compound-word font");
  for (const char* next : {"Download Finish !!", "$ ostrel --device KX510 --run receipt,barcode,kanji,bitmap,checkhealth",
                           "-- receipt", "OutputCompleteEvent: Complete printing", "-- barcode", "-- kanji",
                           "-- bitmap", "-- checkhealth", "SetupPOS: CheckHealth method successful",
                           "vprinter: rendered", "Virtual printer log", "FS & (double-byte mode on)",
                           "text \"おはようございます\"", "text \"お元気ですか\"", "Rendered receipts"}) {
    const size_t found = After(output, at, next);
    EXPECT_NE(found, std::string::npos) << "\"" << next << "\" in its place\n" << output;
    if (found != std::string::npos) at = found + 1;
  }
  // The receipt, the barcodes, the Kanji lines and the bitmap, each cut, each a PNG file.
  for (const char* name : {"receipt-0001.png", "receipt-0002.png", "receipt-0003.png", "receipt-0004.png"}) {
    const fs::path file = dir.Path() / "receipts" / name;
    EXPECT_NE(output.find("file://" + file.string()), std::string::npos) << output;
    const std::vector<uint8_t> png = ReadBytes(file);
    EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') << file;
  }

  // The next run in the folder finds the printer set up.
  const CliRun again = RunScript("run-ostrel", environment);
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(again.output.find("Setting up the printer"), std::string::npos) << again.output;
  EXPECT_NE(again.output.find("text \"有り難うございます\""), std::string::npos) << again.output;
}

struct ScriptCase {
  const char* name;
  const char* script;    // in scripts/
  const char* variable;  // that names the run folder
  const char* folder;    // the run folder's name in the state folder
  const char* target;    // of make
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptFolder : public ::testing::TestWithParam<ScriptCase> {};

// A folder that another run uses is not shared: a folder given by the
// script's variable is refused with how to choose another, and the default
// one gives way to one of this run's own.
TEST_P(ScriptFolder, SecondRunAtOnceTakesNoFolderThatIsInUse) {
  const ScriptCase& c = GetParam();
  TempFolder dir;
  const fs::path given = dir.Path() / "given";
  const HeldFolder first(given);
  const CliRun refused = RunScript(c.script, std::string(c.variable) + "='" + given.string() + "'");
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  EXPECT_NE(refused.output.find("another run (pid " + std::to_string(::getpid()) + ") is using " + given.string()),
            std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find(std::string(c.variable) + "=/some/other/folder " + c.target), std::string::npos)
      << refused.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(given), fs::directory_iterator()), 1) << "only the lock is there";

  const fs::path state = dir.Path() / "state";
  const HeldFolder running(state / c.folder);
  const CliRun own = RunScript(c.script, "XDG_STATE_HOME='" + state.string() + "'");
  EXPECT_EQ(own.exitCode, 0) << own.output;
  const fs::path second = state / (std::string(c.folder) + "-2");
  EXPECT_NE(own.output.find((state / c.folder).string() + " is in use by another run (pid " +
                            std::to_string(::getpid()) + "); this run uses " + second.string()),
            std::string::npos)
      << own.output;
  EXPECT_GT(ReadBytes(second / "capture.bin").size(), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(state / c.folder), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFolder,
                         ::testing::Values(ScriptCase{"Run", "run", "KESTROVA_RUN_DIR", "kestrova-run", "make run"},
                                           ScriptCase{"RunOstrel", "run-ostrel", "OSTREL_RUN_DIR", "ostrel-run",
                                                      "make run-ostrel"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::test
