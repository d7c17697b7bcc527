// The jobs against the virtual printer: its serial side on a pseudo-terminal
// and its simulated parallel printer attached in-process.
#include <gtest/gtest.h>

#include "escpos/download.h"
#include "platform/time/tick.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/settings/test_pages.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"
#include "setup_tool/tests/job_fixture.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

// Each TEST_P below runs once for every line that AllPrinterLines() yields, with a fresh fixture
// and printer each time, so no test sees bytes or state that another left behind.
class WithVirtualPrinter : public JobFixture, public ::testing::WithParamInterface<tovek::test::PrinterLine> {
 protected:
  // GetParam() is static and gtest sets the parameter before it constructs the test, so it can be
  // used here although JobFixture is built before WithParamInterface.
  WithVirtualPrinter() : JobFixture(tovek::test::VirtualPrinterOptions::OnComPort(1, GetParam())) {}
  SettingsRecord record;
};

INSTANTIATE_TEST_SUITE_P(Lines, WithVirtualPrinter, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(WithVirtualPrinter, SettingsDownloadIsStoredByThePrinter) {
  // A known starting record: of its last two bytes, 0x5E must come back unchanged on the wire and
  // 0x05 must come back as 0x06.
  WriteBytes(root.Resolve(kUserSettingPath), {0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5E, 0x05});
  LoadedSettings loaded;
  ASSERT_EQ(LoadSettings(root, record, ui, &loaded), Done());
  SettingsPage page;
  page.EEPROM_Mode = 2;
  page.EEPROM_PaperEnd_ON = true;
  page.EEPROM_Density = 1;
  page.EEPROM_CD = 1;
  PrinterLink link = Link();
  ASSERT_EQ(DownloadSettings(link, root, record, page, 3), Done()) << ::testing::PrintToString(ui.Texts());
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Download Finish !!"});
  // 27 is 2 command bytes, 10 key bytes, 2 flash3 bytes and 13 record bytes. The printer reads its
  // line on its own time, so Captured() could still be short without this wait.
  ASSERT_TRUE(printer.WaitForBytes(27));
  const std::vector<uint8_t> recordSent = {2, 3, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0x5E, 0x06};
  EXPECT_EQ(printer.Captured(), SettingsWire({0x01, 0x0D}, recordSent));
  const auto state = printer.State();
  EXPECT_EQ(state.flash3, (std::vector<uint8_t>{0x01, 0x0D}));
  // The size must be asserted before the comparison, which reads 13 bytes from index 1. Byte 0 of
  // the record is not part of the download, so it is left out.
  ASSERT_EQ(state.settingsRecord.size(), 14u);
  EXPECT_TRUE(std::equal(recordSent.begin(), recordSent.end(), state.settingsRecord.begin() + 1));
  EXPECT_FALSE(comm.PortOpen());
}

TEST_P(WithVirtualPrinter, PrinterThatRefusesOrIsSilentStopsTheDownload) {
  struct Case {
    const char* name;
    bool silent;
    const char* key;  // the printer's key
    const char* message;
  };
  // A silent printer stays in download mode, so it comes last.
  for (const Case c : {Case{"another key", false, "QWERTQWERT", "IRC_CHECK Error !!"},
                       Case{"silent", true, "", "Connecting Error !!"}}) {
    SCOPED_TRACE(c.name);
    // Starts from the printer's present settings, so whatever the fixture chose beyond these two
    // fields stays in force.
    auto settings = printer.Engine().Settings();
    settings.silent = c.silent;
    settings.key = c.key;
    printer.SetSettings(settings);
    // A fresh recorder and a clock at 0 keep the first case's box and waiting time out of the
    // second case's checks.
    ui = RecordingUi();
    clock.Set(0);
    // With the file removed, the 14 bytes read below show that the record is saved even when the
    // download then fails.
    std::filesystem::remove(root.Resolve(kUserSettingPath));
    PrinterLink link = Link();
    EXPECT_EQ(DownloadSettings(link, root, record, SettingsPage{}, 1).text, c.message);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(ReadBytes(root.Resolve(kUserSettingPath)).size(), 14u);
    EXPECT_TRUE(printer.State().settingsRecord.empty());
    if (c.silent) {
      // The clock started this case at 0, so the job waited more than ten seconds for an answer
      // before it gave up.
      EXPECT_GT(clock.NowMs(), 10000u);
    }
  }
}

TEST_P(WithVirtualPrinter, TestPagesReachTheSerialAndTheParallelPrinter) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  LinkSelection parallel;
  parallel.kind = LinkKind::Parallel;
  std::vector<uint8_t> all;
  for (const TestPageButton& button : kTestPageButtons) {
    SCOPED_TRACE(std::string(button.name));
    const auto file = ReadBytes(root.Resolve(button.file));
    // Both printers get the same files in the same order, so one expected byte string serves for
    // both captures.
    all.insert(all.end(), file.begin(), file.end());
    PrinterLink serialLink = Link();
    ASSERT_EQ(SendTestPageFile(serialLink, root, button.file), Done());
    PrinterLink parallelLink(comm, parallel, ui);
    ASSERT_EQ(SendTestPageFile(parallelLink, root, button.file), Done());
  }
  // Only the serial side needs a wait; the parallel printer is attached in-process.
  ASSERT_TRUE(printer.WaitForBytes(all.size()));
  EXPECT_EQ(printer.Captured(), all);
  EXPECT_EQ(lpt1.Captured(), all);
  EXPECT_GE(lpt1.State().cuts, 1);
  // The shipped pages are well-formed ESC/POS: the printer knows every command.
  for (const std::string& line : lpt1.LogLines()) {
    EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
  }

  PrinterLink link = Link();
  ASSERT_EQ(SendSelfTestPage(link), Done());
  // The capture keeps growing over the whole test, so the self-test command's 2 bytes are counted
  // on top of the pages.
  ASSERT_TRUE(printer.WaitForBytes(all.size() + 2));
  EXPECT_EQ(printer.State().testPagesPrinted, 1);
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_P(WithVirtualPrinter, FontImageDownloadWithTheProtocolPieces) {
  // Entry, the image in blocks, the programming wait and the restart check.
  std::vector<uint8_t> image(65536);
  // i * 31 repeats every 256 bytes; adding i >> 9 shifts the pattern by one in each 512-byte
  // stretch (byte 0 is 0, byte 512 is 1), so a lost or swapped stretch shows in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + (i >> 9));
  PrinterLink link = Link();
  ASSERT_EQ(link.OpenPrinterPort(), Done());
  const auto key = ReadProgrammingKey(root);
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(SendDownloadEntry(link, escpos::kEntryFontData, *key), Done());
  ASSERT_EQ(CheckPrinterAnswer(link), Done());
  ASSERT_EQ(SendImageInBlocks(link, image), Done());
  // The tool cannot see what the printer has not taken from a pseudo-terminal
  // (its output count reads 0): the programming starts once the image is in.
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size()));
  ShowProgrammingWait(ui, kFontProgrammingCaptions);
  EXPECT_EQ(ConfirmRestart(link, "Status : Download Fail"), Done());
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size() + 5));  // GS I 1, ESC 0x88
  EXPECT_EQ(printer.State().fontImage, image);
  EXPECT_EQ(printer.State().testPagesPrinted, 1);

  // A printer that stays silent after the image leaves the failure text.
  printer.SetSilent(true);
  // With the printer silent the check fails without a message box: the text is in the result and
  // on the status line, and Texts() stays empty.
  EXPECT_EQ(ConfirmRestart(link, "Status : Download Fail"), (JobResult{FailureKind::NoRestart, "Status : Download Fail"}));
  EXPECT_EQ(ui.statusTexts.back(), "Status : Download Fail");
  EXPECT_TRUE(ui.Texts().empty());
}

}  // namespace
}  // namespace kestrova::test
