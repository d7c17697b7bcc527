// The settings record: its load from user_setting and its download to the
// virtual printer on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "escpos/download.h"
#include "platform/time/tick.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/tests/job_fixture.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

// The COM number the virtual printer is opened on. It must not be 3, because one case below points
// COM3 at a missing device and unsets the variable afterwards.
constexpr int kPort = 7;
// The printer answers after the key, the two flash3 bytes and record bytes 1 to 11.
constexpr int kAnswers = 14;

// Runs every test below once per kind of printer line. The record holds the bytes last loaded and
// the page holds the controls; a download merges the two, writes user_setting and then sends the
// result.
class SettingsDownload : public JobFixture, public ::testing::WithParamInterface<tovek::test::PrinterLine> {
 public:
  SettingsDownload() : JobFixture(tovek::test::VirtualPrinterOptions::OnComPort(kPort, GetParam())) {}
  void SetUp() override {
    JobFixture::SetUp();
    // A page with every control away from its default.
    page.EEPROM_Mode = 1;
    // The values differ from field to field so that a swapped byte shows up: compound 3 lands in
    // record byte 8, RSBuf 1 in byte 9 and density 2 in byte 11.
    page.EPPROM_Compound = 3;
    page.EEPROM_Door_ON = true;
    page.EEPROM_NearEnd_ON = true;
    page.EEPROM_Cutter_ON = true;
    page.EEPROM_CD = 1;
    page.EEPROM_Density = 2;
    page.EEPROM_RSBuf = 1;
  }
  // newBaud is an index, not a speed, and ends up in record byte 2. The link lives only for this
  // call, so the tests can check afterwards that the port was closed.
  JobResult Download(int newBaud = 1) {
    PrinterLink link = Link();
    return DownloadSettings(link, root, record, page, newBaud);
  }
  // Fills only the record. The loaded page is dropped, so the controls set in SetUp() are still
  // what the next Download() sends.
  JobResult Load() {
    LoadedSettings loaded;
    return LoadSettings(root, record, ui, &loaded);
  }
  // Resolved again on each call, so it follows root when a test replaces it.
  std::filesystem::path UserSetting() const { return root.Resolve(kUserSettingPath); }
  // The bytes expected on the line for a record. Byte 0 is never sent, so the copy starts at byte
  // 1 and the record must not be empty. With 14 record bytes this gives 12 for the key step, 2 of
  // flash3 and 13 of the record: 27.
  static std::vector<uint8_t> Wire(const std::vector<uint8_t>& record) {
    // The shipped flash3 is 01 0D.
    return SettingsWire({0x01, 0x0D}, std::vector<uint8_t>(record.begin() + 1, record.end()));
  }

  SettingsRecord record;
  SettingsPage page;
};

INSTANTIATE_TEST_SUITE_P(Lines, SettingsDownload, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(SettingsDownload, AcknowledgedDownloadSendsTheRecordAndTheNextStartShowsItsSpeed) {
  // Bytes 0 and 12, the upper bits of 13 and what follows byte 13 are carried along.
  WriteBytes(UserSetting(), {0x5A, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0x77, 0xF1, 0xEE, 0xEF});
  ASSERT_EQ(Load(), Done());
  // Every answer leaves 500 ms of the clock after its byte: a tool that went
  // on before an answer came would be done in less.
  tovek::vprinter::PrinterFaults faults;
  // 14 answers at 500 ms each make 7000 ms, the least the clock may show after the download.
  faults.answerDelayMs = 500;
  printer.SetFaults(faults);

  EXPECT_EQ(Download(1), Done());

  EXPECT_GE(clock.NowMs(), uint64_t{kAnswers} * 500) << "each answered byte was waited for";
  // Bytes 1 to 11 come from the page and newBaud, so each stored 9 is replaced, also by the 0 in
  // bytes 4, 6 and 7. Byte 13 goes from 0xF1 to 0xF2: the upper six bits stay and cut distance 1
  // sets the lower two to 10.
  const std::vector<uint8_t> expected = {0x5A, 1, 1, 1, 0, 1, 0, 0, 3, 1, 1, 2, 0x77, 0xF2};
  std::vector<uint8_t> file = expected;
  // What follows byte 13 stays in the file but is not part of the 27 bytes sent.
  file.insert(file.end(), {0xEE, 0xEF});
  EXPECT_EQ(ReadBytes(UserSetting()), file);
  // Record bytes 12 and 13 get no answer, so the download can return before the printer has taken
  // them in. The capture is compared only after this wait.
  ASSERT_TRUE(printer.WaitForBytes(27));
  EXPECT_EQ(printer.Captured(), Wire(expected));
  EXPECT_EQ(printer.Engine().AnswersSent(), uint64_t{kAnswers});
  const auto stored = printer.State().settingsRecord;
  ASSERT_EQ(stored.size(), 14u);
  // The comparison starts at byte 1 because the printer never receives byte 0.
  EXPECT_TRUE(std::equal(expected.begin() + 1, expected.end(), stored.begin() + 1));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Are you sure to download setting to Printer ?");
  EXPECT_EQ(ui.messages[0].title, "Download");
  EXPECT_EQ(ui.messages[0].buttons, tovek::MessageButtons::OkCancel);
  EXPECT_EQ(ui.messages[1].text, "Download Finish !!");
  EXPECT_EQ(ui.messages[1].title, "Kestrova");
  EXPECT_FALSE(comm.PortOpen());
  // The next start shows the speed just downloaded.
  SettingsRecord reloaded;
  LoadedSettings loaded;
  ASSERT_EQ(LoadSettings(root, reloaded, ui, &loaded), Done());
  EXPECT_EQ(loaded.link.sbaudIndex, 1);
}

TEST_P(SettingsDownload, FlagByteKeepsItsUpperBitsAndFollowsCutDistance) {
  struct Case {
    uint8_t stored;
    int cutDistance;
    uint8_t sent;
  };
  // The lower two bits are replaced as a pair: 10 for cut distance 1, 00 for 0. So 0x01 with 1
  // becomes 0x02, and 0xFF with 0 becomes 0xFC. 0xFE with 1 already has the right pair and stays
  // as it is.
  for (const Case c : {Case{0x01, 1, 0x02}, Case{0xFF, 0, 0xFC}, Case{0xFE, 1, 0xFE}, Case{0x03, 0, 0x00}}) {
    SCOPED_TRACE(c.stored);
    // Without this the fixed positions 25 and 26 would still point into the first download's
    // bytes.
    printer.ClearCapture();
    WriteBytes(UserSetting(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, c.stored});
    ASSERT_EQ(Load(), Done());
    page.EEPROM_CD = c.cutDistance;
    ASSERT_EQ(Download(), Done());
    ASSERT_TRUE(printer.WaitForBytes(27));
    // Record byte 1 is at position 14, after the key step and flash3, so byte 12 is at 25 and the
    // flag byte 13 at 26.
    EXPECT_EQ(printer.Captured().at(25), 0x42);
    EXPECT_EQ(printer.Captured().at(26), c.sent);
    EXPECT_EQ(ReadBytes(UserSetting()).at(13), c.sent);
  }
}

// The printer's faults at each answered step: the job stops with the
// protocol's message there, the port closed, user_setting already written.
TEST_P(SettingsDownload, PrinterFailureStopsWithItsMessageAndKeepsTheFileWritten) {
  struct Case {
    const char* name;
    tovek::vprinter::PrinterFaults faults;
    JobResult result;
    size_t bytesSent;
  };
  // Gives the number of answers that still arrive before the silence; 0 means not even the key is
  // answered.
  auto silentAfter = [](int64_t answers) {
    tovek::vprinter::PrinterFaults f;
    f.silentAfterAnswers = answers;
    return f;
  };
  // Answers are counted from 1: the key is 1, the two flash3 bytes are 2 and 3, and record byte 1
  // is 4.
  auto wrongAt = [](int64_t answer, uint8_t byte) {
    tovek::vprinter::PrinterFaults f;
    f.wrongAnswerAt = answer;
    f.wrongByte = byte;
    return f;
  };
  const JobResult noAnswer = Shown(FailureKind::NoAnswer, "Connecting Error !!");
  const JobResult wrong = Shown(FailureKind::WrongAnswer, "IRC_CHECK Error !!");
  // The last number is how many bytes are out when the job stops. Thirteen answers cover the key,
  // both flash3 bytes and record bytes 1 to 10, so byte 11 is still sent and then waited on: 12 +
  // 2 + 11 = 25. A wrong third answer stops the job after 12 + 2 = 14.
  const Case cases[] = {
      {"silent printer", silentAfter(0), noAnswer, 12},
      {"wrong answer to the key", wrongAt(1, 0x55), wrong, 12},
      {"wrong answer to flash3 byte 1", wrongAt(3, 0x00), wrong, 14},
      {"silent after record byte 10", silentAfter(13), noAnswer, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.Restart();  // a fresh parser and answer count
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    printer.SetFaults(c.faults);
    ui.messages.clear();
    // Starts the clock afresh so that the 10 s check below measures this case's wait and not an
    // earlier one's.
    clock.Set(0);
    EXPECT_EQ(Download(2), c.result);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.result.text});
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(ReadBytes(UserSetting()).at(2), 2) << "user_setting is written before the printer is reached";
    // The two waits together pin the exact count: this many bytes arrive, and no further one
    // follows within 50 ms.
    ASSERT_TRUE(printer.WaitForBytes(c.bytesSent));
    EXPECT_FALSE(printer.WaitForBytes(c.bytesSent + 1, 50));
    if (c.result.kind == FailureKind::NoAnswer) {
      EXPECT_GT(clock.NowMs(), 10000u) << "the answer wait lasts 10 s of the clock";
    }
  }
}

TEST_P(SettingsDownload, NothingReachesThePrinterWhenTheJobCannotStart) {
  struct Case {
    const char* name;
    // Runs after root, ui and selection have been reset, and breaks one thing in the fixture.
    std::function<void(SettingsDownload&)> arrange;
    std::string message;  // a part of the message shown after the confirmation
    FailureKind kind;
    bool fileWritten;
  };
  // Only the cancelled case leaves no file: user_setting is written after the confirmation but
  // before the port, flash3 and the programming key can fail the job.
  const Case cases[] = {
      {"cancelled", [](SettingsDownload& t) { t.ui.answer = tovek::MessageResult::Cancel; }, "",
       FailureKind::Cancelled, false},
      {"blank port entry", [](SettingsDownload& t) { t.selection.SPort = 0; }, "Please Choose the com port !",
       FailureKind::NoPort, true},
      {"port that cannot be opened",
       [](SettingsDownload& t) {
         setenv("TOVEK_COM3", (t.dir.Path() / "no-such-tty").c_str(), 1);
         t.selection.SPort = 3;
       },
       "no-such-tty): No such file or directory", FailureKind::Port, true},
      {"line settings the line refuses", [](SettingsDownload& t) { t.selection.lineSettings.dataBits = 9; },
       "data bits must be 5, 6, 7 or 8, not 9", FailureKind::Port, true},
      {"missing flash3", [](SettingsDownload& t) { std::filesystem::remove(t.root.Resolve(kFlash3Path)); },
       "Cannot read flash3 (", FailureKind::File, true},
      {"short flash3", [](SettingsDownload& t) { WriteBytes(t.root.Resolve(kFlash3Path), {0x01}); }, "flash3 (",
       FailureKind::File, true},
      {"malformed programming key",
       [](SettingsDownload& t) { std::ofstream(t.root.Path() / "kestrova.conf") << "ProgrammingKey=abcdeabcde\n"; },
       "kestrova.conf", FailureKind::File, true},
      // An unreadable setting file is no default key.
      {"kestrova.conf that cannot be read",
       [](SettingsDownload& t) {
         // A folder under the file's name can be opened but not read, which gives a read error
         // that does not depend on permissions.
         std::filesystem::remove(t.root.Path() / "kestrova.conf");
         std::filesystem::create_directory(t.root.Path() / "kestrova.conf");
       },
       "kestrova.conf: cannot be read (Is a directory)", FailureKind::File, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new root: a user_setting left by the case before would spoil the
    // fileWritten check, and a removed or shortened flash3 has to be whole again.
    TempFolder fresh;
    root = tovek::DataRoot(fresh.Path() / "root");
    ASSERT_TRUE(root.Prepare(SeedFolder()));
    ui = RecordingUi();
    selection = LinkSelection();
    selection.SPort = kPort;
    c.arrange(*this);
    EXPECT_EQ(Download().kind, c.kind);
    if (c.message.empty()) {
      EXPECT_EQ(ui.messages.size(), 1u) << "only the confirmation";
    } else {
      ASSERT_EQ(ui.messages.size(), 2u);
      EXPECT_NE(ui.messages[1].text.find(c.message), std::string::npos) << ui.messages[1].text;
    }
    EXPECT_EQ(std::filesystem::exists(UserSetting()), c.fileWritten);
    EXPECT_FALSE(comm.PortOpen());
    unsetenv("TOVEK_COM3");
  }
  // The capture is not cleared between the cases, so this one check covers them all.
  EXPECT_FALSE(printer.WaitForBytes(1, 100)) << "nothing was sent";
}

TEST(SettingsLoad, RecordToPage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SettingsPage page;
    LoadedLink link;
  };
  // Takes the controls in the order of the page's fields, which is not the order of the record
  // bytes: cd comes from byte 13, density from byte 11 and rsbuf from byte 9.
  auto pageOf = [](int mode, int compound, bool door, bool paperEnd, bool nearEnd, bool cutter, int cd, int density,
                   int rsbuf) {
    SettingsPage p;
    p.EEPROM_Mode = mode, p.EPPROM_Compound = compound, p.EEPROM_Door_ON = door, p.EEPROM_PaperEnd_ON = paperEnd,
    p.EEPROM_NearEnd_ON = nearEnd, p.EEPROM_Cutter_ON = cutter, p.EEPROM_CD = cd, p.EEPROM_Density = density,
    p.EEPROM_RSBuf = rsbuf;
    return p;
  };
  // An index past its list loads as 0: mode ends at 2, speed at 3, compound at 4, and RSBuf and
  // density at 3. A switch is on only for 1, so 0x81 is off. Cut distance reads the lower bits of
  // byte 13: 0x02 gives 1, 0xFD gives 0. A speed byte of 0xFF marks the parallel link.
  const Case cases[] = {
      {"empty file", {}, pageOf(0, 0, false, false, false, false, 0, 0, 0), {false, 0}},
      {"every value", {0, 2, 3, 1, 1, 1, 0, 0, 4, 3, 1, 3, 0, 0x02},
       pageOf(2, 4, true, true, true, true, 1, 3, 3), {false, 3}},
      {"ON only when exactly 1", {0, 0, 1, 2, 0xFF, 0x81, 0, 0, 0, 0, 3, 0, 0, 0xFD},
       pageOf(0, 0, false, false, false, false, 0, 0, 0), {false, 1}},
      {"indexes outside their lists", {0, 3, 4, 0, 0, 0, 0, 0, 5, 4, 0, 9, 0, 0},
       pageOf(0, 0, false, false, false, false, 0, 0, 0), {false, 0}},
      {"near-end loaded whatever the mode", {0, 0, 0, 0, 0, 1}, pageOf(0, 0, false, false, true, false, 0, 0, 0),
       {false, 0}},
      {"parallel link speed", {0, 1, 0xFF}, pageOf(1, 0, false, false, false, false, 0, 0, 0), {true, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    tovek::DataRoot root(dir.Path());
    // The empty case writes nothing, so the load meets a missing file rather than one of zero
    // length.
    if (!c.bytes.empty()) WriteBytes(root.Resolve(kUserSettingPath), c.bytes);
    SettingsRecord record;
    record.bytes.fill(0x33);  // must be overwritten, also where the file is short
    RecordingUi ui;
    LoadedSettings loaded;
    ASSERT_EQ(LoadSettings(root, record, ui, &loaded), Done());
    std::vector<uint8_t> expected = c.bytes;
    // Bytes the file does not have must load as 0, so the six-byte case expects zeros from byte 6
    // on.
    expected.resize(kSettingsRecordSize, 0);
    EXPECT_EQ(std::vector<uint8_t>(record.bytes.begin(), record.bytes.end()), expected);
    const SettingsPage& p = loaded.page;
    EXPECT_EQ(p.EEPROM_Mode, c.page.EEPROM_Mode);
    EXPECT_EQ(p.EPPROM_Compound, c.page.EPPROM_Compound);
    EXPECT_EQ(p.EEPROM_Door_ON, c.page.EEPROM_Door_ON);
    EXPECT_EQ(p.EEPROM_PaperEnd_ON, c.page.EEPROM_PaperEnd_ON);
    EXPECT_EQ(p.EEPROM_NearEnd_ON, c.page.EEPROM_NearEnd_ON);
    EXPECT_EQ(p.EEPROM_Cutter_ON, c.page.EEPROM_Cutter_ON);
    EXPECT_EQ(p.EEPROM_CD, c.page.EEPROM_CD);
    EXPECT_EQ(p.EEPROM_Density, c.page.EEPROM_Density);
    EXPECT_EQ(p.EEPROM_RSBuf, c.page.EEPROM_RSBuf);
    EXPECT_EQ(loaded.link.parallel, c.link.parallel);
    // The speed index is left unchecked for a parallel link, where byte 2 holds the marker instead
    // of an index.
    if (!c.link.parallel) {
      EXPECT_EQ(loaded.link.sbaudIndex, c.link.sbaudIndex);
    }
    EXPECT_TRUE(ui.messages.empty());
    // A missing file is created empty by the load.
    EXPECT_TRUE(std::filesystem::exists(root.Resolve(kUserSettingPath)));
  }
}

// A user_setting that cannot be read is named with the reason, and nothing
// of it is taken for the page or the link; one that may only be read loads.
TEST(SettingsLoad, UnreadableFileStopsTheLoadWithItsName) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* reason;  // nullptr: it loads
  };
  // Byte 2 holds speed index 2, which differs from both the preset 3 below and the default 0, so
  // the result shows whether the file was used.
  const std::vector<uint8_t> stored = {0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"a folder in its place", [](const auto& p) { std::filesystem::create_directories(p); }, "Is a directory"},
      {"no read permission",
       [&](const auto& p) {
         WriteBytes(p, stored);
         // Mode 0200 leaves the owner write permission only, so the file exists but opening it for
         // reading is refused.
         chmod(p.c_str(), 0200);
       },
       "Permission denied"},
      {"read permission only",
       [&](const auto& p) {
         WriteBytes(p, stored);
         chmod(p.c_str(), 0444);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    tovek::DataRoot root(dir.Path());
    const auto path = root.Resolve(kUserSettingPath);
    c.make(path);
    SettingsRecord record;
    RecordingUi ui;
    LoadedSettings loaded;
    // A preset that a failed load must leave alone and a good one must replace with 2.
    loaded.link.sbaudIndex = 3;
    // The permission cases need the mode bits to be enforced, which the superuser normally
    // bypasses. This has to stay in scope while LoadSettings() opens the file.
    const ScopedFilePermissions permissions;
    const JobResult result = LoadSettings(root, record, ui, &loaded);
    if (!c.reason) {
      EXPECT_EQ(result, Done());
      EXPECT_EQ(loaded.link.sbaudIndex, 2);
      continue;
    }
    // The message carries the resolved path and the system's own error text, and the same text is
    // expected in the result and on the screen.
    const std::string text = "Cannot read user_setting (" + path.string() + "): " + c.reason;
    EXPECT_EQ(result, Shown(FailureKind::File, text));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{text});
    EXPECT_EQ(loaded.link.sbaudIndex, 3) << "nothing is taken from it";
  }
}

// The near-end switch follows from the mode here: off for 0, on for 1 and 2. Loading a record does
// not apply this rule, as the near-end case above shows with mode 0 and the switch on.
TEST(SettingsLoad, ModeSetsTheNearEndSensor) {
  EXPECT_FALSE(NearEndOnForMode(0));
  EXPECT_TRUE(NearEndOnForMode(1));
  EXPECT_TRUE(NearEndOnForMode(2));
}

}  // namespace
}  // namespace kestrova::test
