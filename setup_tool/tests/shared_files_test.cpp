// The data root's files that several programs change at once: kestrova-cli
// run as real programs side by side on one temporary data root, each adding
// to the logo list, editing the pending code page table or storing the
// settings record. Every change a program reported done is in the file at
// the end; a program that cannot have a file's lock says which file and who
// holds it, and changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/file_lock.h"
#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/logos/logo_list_file.h"
#include "setup_tool/logos/tests/logo_fixtures.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

class SharedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first run seeds the root (and lists the sample logos) before any
    // writer starts.
    const CliRun seeded = Cli("logo list");
    ASSERT_EQ(seeded.exitCode, 0) << seeded.output;
  }
  CliRun Cli(const std::string& args, const std::string& env = "") {
    return RunCli(env, "--root '" + root.string() + "' " + args);
  }

  TempFolder dir;
  fs::path root = dir.Path() / "root";
};

// ---- Writers side by side -----------------------------------------------------

// Which steps of each writer its program reported done: done[writer][step].
using Done = std::vector<std::vector<bool>>;

class SideBySide;

struct WriterCase {
  const char* name;
  int writers;
  int steps;
  // Before the writers start: their files, their printers.
  std::function<void(SideBySide&)> arrange;
  // The command line of one step of one writer; folder is the test's.
  std::function<std::string(const fs::path& folder, int writer, int step)> args;
  // Every step reported done is in the data root.
  std::function<void(const fs::path& root, const fs::path& folder, const Done&)> check;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class SideBySide : public SharedRoot, public ::testing::WithParamInterface<WriterCase> {
 public:
  const fs::path& Folder() const { return dir.Path(); }
  std::vector<std::unique_ptr<tovek::test::VirtualPrinter>> printers;
};

// The writers run a step each at the same time, a round after the other;
// after each round every change reported done so far is in the file.
TEST_P(SideBySide, EveryChangeReportedDoneIsKept) {
  const WriterCase& c = GetParam();
  if (c.arrange) c.arrange(*this);
  Done done(size_t(c.writers), std::vector<bool>(size_t(c.steps), false));
  for (int s = 0; s < c.steps && !HasFailure(); ++s) {
    std::vector<std::string> failures(size_t(c.writers));
    std::vector<std::thread> round;
    for (int w = 0; w < c.writers; ++w) {
      round.emplace_back([&, w] {
        const CliRun run = Cli(c.args(dir.Path(), w, s));
        done[size_t(w)][size_t(s)] = run.exitCode == 0;
        if (run.exitCode != 0) failures[size_t(w)] = run.output;
      });
    }
    for (std::thread& t : round) t.join();
    for (int w = 0; w < c.writers; ++w) EXPECT_EQ(failures[size_t(w)], "") << "writer " << w << ", step " << s;
    c.check(root, dir.Path(), done);
  }
}

// The last step of a writer reported done, or -1.
int LastDone(const Done& done, int writer) {
  for (int s = int(done[size_t(writer)].size()) - 1; s >= 0; --s)
    if (done[size_t(writer)][size_t(s)]) return s;
  return -1;
}

// Writer w adds a logo of its own at each step.
fs::path WriterLogo(const fs::path& folder, int writer, int step) {
  return folder / ("w" + std::to_string(writer) + "_" + std::to_string(step) + ".bmp");
}

// Writer w sets row w + 1 of the pending table at each step: a name of the
// code page folder and a position of its own (10 to 59, none the stored rows use).
constexpr const char* kPageNames[] = {"PC850", "PC858", "PC860", "PC863", "PC865", "WPC1252", "katakana"};
std::string RowName(int step) { return kPageNames[size_t(step) % std::size(kPageNames)]; }
std::string RowPosition(int writer, int step) { return std::to_string(10 * (writer + 1) + step); }

// Writer w stores a setting of its own at each step; the value of its last
// step is one the record did not hold before.
struct SettingWriter {
  const char* option;
  std::vector<std::pair<const char*, int>> steps;  // the value given and the list index it stands for
  std::function<int(const SettingsPage&)> stored;
};
const SettingWriter kSettingWriters[] = {
    {"--density",
     {{"Low", 0}, {"Normal", 1}, {"Low", 0}, {"Normal", 1}, {"Darkest", 3}},
     [](const SettingsPage& p) { return p.EEPROM_Density; }},
    {"--cut-distance",
     {{"Normal", 1}, {"'Save Paper'", 0}, {"Normal", 1}, {"'Save Paper'", 0}, {"Normal", 1}},
     [](const SettingsPage& p) { return p.EEPROM_CD; }},
    {"--compound", {{"1", 1}, {"2", 2}, {"3", 3}, {"1", 1}, {"4", 4}},
     [](const SettingsPage& p) { return p.EPPROM_Compound; }},
    {"--graphic-buffer",
     {{"'  2kB'", 1}, {"'  6kB'", 2}, {"'  2kB'", 1}, {"'  6kB'", 2}, {"' 20kB'", 3}},
     [](const SettingsPage& p) { return p.EEPROM_RSBuf; }},
};

INSTANTIATE_TEST_SUITE_P(
    Files, SideBySide,
    ::testing::Values(
        WriterCase{"logo_list", 8, 5,
                   [](SideBySide& t) {
                     for (int w = 0; w < 8; ++w) {
                       for (int s = 0; s < 5; ++s) {
                         BmpPicture picture = Blank(8, 8);
                         picture.rows[size_t(s)][size_t(w)] = '#';
                         WriteBytes(WriterLogo(t.Folder(), w, s), MakeBmp(picture));
                       }
                     }
                   },
                   [](const fs::path& folder, int w, int s) {
                     return "logo add '" + WriterLogo(folder, w, s).string() + "'";
                   },
                   [](const fs::path& root, const fs::path& folder, const Done& done) {
                     const LogoListFile list = ReadLogoListFile(root / "Logo_Path");
                     ASSERT_EQ(list.list.error, "");
                     const auto& records = list.list.records;
                     for (size_t n = 0; n < records.size(); ++n) EXPECT_EQ(records[n].number, n + 1) << records[n].path;
                     size_t reported = 3;  // the sample logos
                     for (int w = 0; w < int(done.size()); ++w) {
                       for (int s = 0; s < int(done[size_t(w)].size()); ++s) {
                         if (!done[size_t(w)][size_t(s)]) continue;
                         ++reported;
                         const std::string path = WriterLogo(folder, w, s).string();
                         EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                                 [&](const LogoRecord& r) { return r.path == path; }),
                                   1)
                             << path;
                       }
                     }
                     EXPECT_EQ(records.size(), reported);
                   }},
        WriterCase{"pending_code_page_table", 5, 10, nullptr,
                   [](const fs::path&, int w, int s) {
                     return "--yes codepage set " + std::to_string(w + 1) + " " + RowName(s) + " " +
                            RowPosition(w, s);
                   },
                   [](const fs::path& root, const fs::path&, const Done& done) {
                     CodePageTable table = DefaultCodePageTable();
                     ASSERT_TRUE(tovek::test::Succeeded(ReadCodePageTable(tovek::DataRoot(root), table, kPendingTablePath)));
                     for (int w = 0; w < int(done.size()); ++w) {
                       const int last = LastDone(done, w);
                       ASSERT_GE(last, 0) << "writer " << w;
                       const CodePageRow& row = table[size_t(w) + 1];
                       EXPECT_EQ(row.position + " " + row.name, RowPosition(w, last) + " " + RowName(last))
                           << "row " << w + 1;
                     }
                     EXPECT_EQ(table[0].position + " " + table[0].name, "0 PC437");
                   }},
        WriterCase{"settings_record", 4, 5,
                   [](SideBySide& t) {
                     // Each writer downloads to a printer of its own, on COM1 to COM4.
                     for (int w = 0; w < 4; ++w) {
                       t.printers.push_back(std::make_unique<tovek::test::VirtualPrinter>(
                           tovek::test::VirtualPrinterOptions::OnComPort(w + 1)));
                       ASSERT_TRUE(t.printers.back()->Ok()) << t.printers.back()->Error();
                     }
                   },
                   [](const fs::path&, int w, int s) {
                     const SettingWriter& writer = kSettingWriters[w];
                     return "--port COM" + std::to_string(w + 1) + " --yes settings download " + writer.option + " " +
                            writer.steps[size_t(s)].first;
                   },
                   [](const fs::path& root, const fs::path&, const Done& done) {
                     SettingsRecord record;
                     ASSERT_TRUE(ReadUserSetting(tovek::DataRoot(root), record));
                     const SettingsPage page = PageFromRecord(record).page;
                     for (int w = 0; w < int(done.size()); ++w) {
                       const int last = LastDone(done, w);
                       ASSERT_GE(last, 0) << "writer " << w;
                       EXPECT_EQ(kSettingWriters[w].stored(page), kSettingWriters[w].steps[size_t(last)].second)
                           << kSettingWriters[w].option;
                     }
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A lock another program keeps ---------------------------------------------

struct HeldCase {
  const char* name;
  const char* file;  // the file whose lock is held
  const char* args;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldLock : public SharedRoot, public ::testing::WithParamInterface<HeldCase> {
 protected:
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(1)};
};

// The program waits 10 s of its clock (here 100 times faster) for the lock,
// then fails naming the file and this test's process as its holder, and no
// file of the data root has changed.
TEST_P(HeldLock, TheChangeFailsNamingTheFileAndItsHolder) {
  const HeldCase& c = GetParam();
  const fs::path file = tovek::DataRoot(root).Resolve(c.file);
  tovek::FileChangeLock held;
  ASSERT_TRUE(tovek::test::Succeeded(held.Acquire(file.string())));
  WriteBytes(dir.Path() / "new.bmp", MakeBmp(Diagonal()));
  const auto before = Snapshot(root);

  std::string args = c.args;
  if (const size_t at = args.find("{dir}"); at != std::string::npos) args.replace(at, 5, dir.Path().string());
  const CliRun run = Cli(args, "TOVEK_CLOCK_SCALE=100");
  EXPECT_EQ(run.exitCode, cli::ExitCodeFor(FailureKind::File)) << run.output;
  EXPECT_NE(run.output.find(file.string() + ": still locked by pid " + std::to_string(::getpid()) + " ("),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(") after 10 s"), std::string::npos) << run.output;
  EXPECT_EQ(Changed(before, Snapshot(root)), std::set<std::string>{});

  held.Release();
  const CliRun again = Cli(args);
  EXPECT_EQ(again.exitCode, 0) << again.output;
}

INSTANTIATE_TEST_SUITE_P(Files, HeldLock,
                         ::testing::Values(HeldCase{"logo_list", kLogoListPath, "logo add {dir}/new.bmp"},
                                           HeldCase{"code_page_table", kCodePageTablePath,
                                                    "--yes codepage set 2 PC858 19"},
                                           HeldCase{"settings_record", kUserSettingPath,
                                                    "--port COM1 --yes settings download --density Dark"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::test
