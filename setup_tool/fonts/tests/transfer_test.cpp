// The font data, compound-word font and firmware transfers against the
// virtual printer (its serial side on a pseudo-terminal, its parallel printer
// attached in-process), byte for byte, the choices that send nothing, and the
// maintenance tools on real files. Their rows of the fault matrix are in
// font_fault_matrix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "escpos/download.h"
#include "platform/time/tick.h"
#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/fonts/maintenance.h"
#include "setup_tool/fonts/tests/cp_fixture.h"
#include "setup_tool/fonts/tests/transfer_support.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/tests/job_fixture.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kPrinterId = {0x1D, 0x49, 0x01};
const Bytes kSelfTest = {0x1B, 0x88};


class Transfers : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, table)));
    table[3] = {"19", "PC858"};
    table[5] = {"16", "WPC1252"};
    modelName = ReadModelName(root).value_or("");
  }
  // A pseudo-terminal takes a write at once, so a job's programming wait (on
  // the test's clock) would start before the printer has taken the image:
  // the wait begins once the printer holds `bytes`.
  void ProgramOnceReceived(size_t bytes) {
    ui.onStatus = [this, bytes](const std::string& text) {
      if (text.rfind("Status : Programming ", 0) == 0 && text.find('%') == std::string::npos) {
        ASSERT_TRUE(printer.WaitForBytes(bytes, 20000));
      }
    };
  }
  FontImage Image() {
    auto image = BuildFontImage(root, table, modelName);
    EXPECT_TRUE(tovek::test::Succeeded(image));
    return image.value_or(FontImage{});
  }
  Bytes ImageBytes() {
    const FontImage image = Image();
    return Bytes(image.begin(), image.end());
  }
  std::string Path(const char* toolPath) { return root.Resolve(toolPath).string(); }
  std::string CompoundPath(std::string_view name) {
    return Path(kCodePageFolder) + "/" + std::string(name);
  }
  std::vector<std::string> StatusTextsWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& t : ui.statusTexts)
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    return out;
  }

  CodePageTable table;
  std::string modelName;
};

// ---------------------------------------------------------------------------
// Font data.

TEST_F(Transfers, FontDataOverTheSerialLinkIsStoredAndTheTableSavedAfterwards) {
  const Bytes image = ImageBytes();
  ProgramOnceReceived(12 + image.size());
  PrinterLink link = Link();
  const JobResult result = DownloadFontData(link, root, table, modelName);
  EXPECT_TRUE(result.Ok()) << KindName(result.kind) << ": " << result.text;
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Undata Finish !!"});
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size() + 5));
  EXPECT_EQ(printer.Captured(), Concat({EntryWire(0xC7), image, kPrinterId, kSelfTest}));
  EXPECT_EQ(printer.State().fontImage, image);
  EXPECT_EQ(printer.State().testPagesPrinted, 1);
  EXPECT_FALSE(comm.PortOpen());
  // 0 % after the first block up to 99 % after the last; the six captions.
  const auto transfer = StatusTextsWith("Status : Transfer Data");
  ASSERT_EQ(transfer.size(), 100u);
  EXPECT_EQ(transfer.front(), "Status : Transfer Data    0%");
  EXPECT_EQ(transfer.back(), "Status : Transfer Data    99%");
  EXPECT_EQ(StatusTextsWith("Status : Programming Font Data").size(), 6u);
  EXPECT_EQ(ui.progress.back(), 100);
  EXPECT_EQ(ui.events.back(), "progress visible 0");
  CodePageTable saved{};
  ASSERT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, saved)));
  EXPECT_EQ(saved, table);
  EXPECT_EQ(ReadBytes(Path(kBuildCopyPath)), image);
}

TEST_F(Transfers, FontDataOverTheParallelLinkGoesLastByteFirstInGroupsOfFour) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  selection.kind = LinkKind::Parallel;
  const Bytes image = ImageBytes();
  PrinterLink link = Link();
  const JobResult result = DownloadFontData(link, root, table, modelName);
  EXPECT_TRUE(result.Ok()) << KindName(result.kind) << ": " << result.text;
  Bytes reversed(image.rbegin(), image.rend());
  EXPECT_EQ(lpt1.Captured(), Concat({EntryWire(0xC7), reversed, kSelfTest}));
  EXPECT_EQ(lpt1.State().fontImage, image);
  EXPECT_EQ(lpt1.State().testPagesPrinted, 1);
  EXPECT_TRUE(printer.Captured().empty());
  // A progress mark every 655 bytes, checked after each group of four: 100
  // marks, the label reading 0 % to 99 %.
  const auto marks = StatusTextsWith("Status : Programming    ");
  ASSERT_EQ(marks.size(), 100u);
  EXPECT_EQ(marks.front(), "Status : Programming    0%");
  EXPECT_EQ(marks.back(), "Status : Programming    99%");
  EXPECT_EQ(ui.progress.back(), 100);
  CodePageTable saved{};
  ASSERT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, saved)));
  EXPECT_EQ(saved, table);
}

TEST_F(Transfers, ParallelPrinterThatStaysBusyLeavesTheFailureTextAndTheTable) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  selection.kind = LinkKind::Parallel;
  const auto before = Snapshot(root.Path());
  PrinterLink link = Link();
  // Switched off once the image is in: it never clears BUSY again.
  ui.onStatus = [&](const std::string& text) {
    if (text == kFontProgrammingCaptions[5]) lpt1.SetSwitchedOff(true);
  };
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(DownloadFontData(link, root, table, modelName), Failure(FailureKind::NoRestart, kFontFailureText));
  EXPECT_LE(clock.NowMs() - start, 6000u + 5100u);
  EXPECT_EQ(ui.statusTexts.back(), kFontFailureText);
  EXPECT_TRUE(ui.Texts().empty());
  EXPECT_EQ(Changed(before, Snapshot(root.Path())), std::set<std::string>{"Codepage Table/test"});
}

TEST_F(Transfers, InvalidTableOrBadCodePageFileSendsNothing) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    FailureKind kind;
    std::string message;
  };
  const std::string pc858 = Path(CodePageFilePath("PC858").c_str());
  const Bytes good = ReadBytes(pc858);
  const std::vector<Case> cases = {
      {"repeated", [&] { table[2].position = "19"; }, FailureKind::Refused, "Error !! 3rd & 4th Position is repeated !!"},
      {"missing", [&] { fs::remove(pc858); }, FailureKind::File, "Code page file " + pc858 + ": No such file or directory"},
      {"short", [&] { WriteBytes(pc858, Bytes(good.begin(), good.begin() + 20000)); }, FailureKind::File,
       "Code page file " + pc858 + ": it ends after 3965 of its 6144 Font A items"},
      {"noFontA", [&] { WriteBytes(pc858, Bytes(good.begin() + 8, good.end())); }, FailureKind::File,
       "Code page file " + pc858 + ": its first item is not \"[FONT A]\""},
      {"noFontB", [&] {
         const std::string text(good.begin(), good.end());
         std::string spoilt = text;
         spoilt.replace(text.find("[FONT B]"), 8, "[FONT X]");
         WriteBytes(pc858, Bytes(spoilt.begin(), spoilt.end()));
       },
       FailureKind::File,
       "Code page file " + pc858 + ": no \"[FONT B]\" after its 6144 Font A items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodePageTable saved = table;
    WriteBytes(pc858, good);
    c.spoil();
    const auto spoilt = Snapshot(root.Path());
    ui = RecordingUi();
    PrinterLink link = Link();
    EXPECT_EQ(DownloadFontData(link, root, table, modelName), Shown(c.kind, c.message));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(ui.events.empty());  // the progress display never came up
    EXPECT_TRUE(Changed(spoilt, Snapshot(root.Path())).empty());
    table = saved;
  }
  EXPECT_TRUE(printer.Captured().empty());
}

TEST_F(Transfers, SerialLinkWithoutAPortBuildsButSendsNothing) {
  selection.SPort = 0;
  fs::remove(Path(kBuildCopyPath));
  PrinterLink link = Link();
  EXPECT_EQ(DownloadFontData(link, root, table, modelName), Failure(FailureKind::NoPort));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ReadBytes(Path(kBuildCopyPath)).size(), 65536u);
  EXPECT_TRUE(printer.Captured().empty());
}

// ---------------------------------------------------------------------------
// Compound-word fonts.

class CompoundFiles : public Transfers, public ::testing::WithParamInterface<CompoundFontFile> {};

TEST_P(CompoundFiles, EveryBlockIsAnsweredAndTheMirrorHoldsWhatWasSent) {
  const CompoundFontFile& file = GetParam();
  const Bytes font = ReadBytes(CompoundPath(file.name));
  ASSERT_EQ(font.size(), file.length);
  PrinterLink link = Link();
  const JobResult result = DownloadCompoundFont(link, root, CompoundPath(file.name));
  EXPECT_TRUE(result.Ok()) << KindName(result.kind) << ": " << result.text;
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Undata Finish !!!!"});

  const size_t blocks = file.length / 256 + 1;
  const Bytes sent = CompoundBlocks(font, file.length);
  ASSERT_EQ(sent.size(), blocks * 256);
  ASSERT_TRUE(printer.WaitForBytes(4 + sent.size()));
  EXPECT_EQ(printer.Captured(), Concat({{0x1C, 0xC9, 0x00, file.fontType}, sent}));
  EXPECT_EQ(ReadBytes(Path(kMirrorFilePath)), sent);
  // The printer undid the permutation: it holds the file.
  EXPECT_EQ(printer.State().compoundFont, font);
  EXPECT_EQ(printer.State().compoundFontType, file.fontType);
  // The last block: the file's tail and zeros, permuted group by group.
  Bytes last(256, 0);
  std::copy(font.begin() + (blocks - 1) * 256, font.end(), last.begin());
  PermuteGroups(std::span<uint8_t, 256>(last.data(), 256));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), sent.end() - 256));

  EXPECT_EQ(ui.statusTexts.front(), "Try to Connecting...");
  EXPECT_EQ(ui.statusTexts.back(), "Status : Updata   100%");
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_EQ(ui.progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(ui.progress.begin(), ui.progress.end()));
  EXPECT_LE(ui.progress.back(), 100);
  EXPECT_GE(ui.progress.back(), 99);
  EXPECT_FALSE(comm.PortOpen());
}

INSTANTIATE_TEST_SUITE_P(Files, CompoundFiles, ::testing::ValuesIn(kCompoundFontFiles),
                         [](const auto& info) { return "type" + std::to_string(info.param.fontType); });

TEST(CompoundBlocksTable, CountsStepsAndThePermutation) {
  EXPECT_EQ(escpos::CompoundBlockCount(600048), 2344u);
  EXPECT_EQ(escpos::CompoundBlockCount(622656), 2433u);
  EXPECT_EQ(CompoundProgressStep(600048), 6000u);
  EXPECT_EQ(CompoundProgressStep(1006056), 10061u);
  EXPECT_EQ(CompoundProgressStep(50), 0u);    // 0.5 to even
  EXPECT_EQ(CompoundProgressStep(150), 2u);   // 1.5 to even
  EXPECT_EQ(CompoundProgressStep(250), 2u);   // 2.5 to even
  std::array<uint8_t, 256> block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  PermuteGroups(block);
  for (size_t g = 0; g < 256; g += 16)
    for (size_t k = 0; k < 16; ++k) ASSERT_EQ(block[g + k], g + escpos::kCompoundGroupPermutation[k]);
  EXPECT_EQ(FindCompoundFontFile("ex_Korean.code")->fontType, 4);
  EXPECT_EQ(FindCompoundFontFile("EX_KOREAN.CODE"), nullptr);
  EXPECT_EQ(FindCompoundFontFile("ex_korean.code"), nullptr);
}

// ---------------------------------------------------------------------------
// Firmware.

TEST_F(Transfers, FirmwareUpdateSendsEntryImageAndChecksTheRestart) {
  const std::string firm = dir.Path().string() + "/new.firm";
  const Bytes image = FirmwareImage();
  WriteBytes(firm, image);
  ProgramOnceReceived(12 + image.size());
  PrinterLink link = Link();
  const JobResult result = UpdateFirmware(link, root, firm, false);
  EXPECT_TRUE(result.Ok()) << KindName(result.kind) << ": " << result.text;
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Undata Finish !!"});
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size() + 5));
  EXPECT_EQ(printer.Captured(), Concat({EntryWire(0xC8), image, kPrinterId, kSelfTest}));
  EXPECT_EQ(printer.State().firmwareImage, image);
  EXPECT_EQ(StatusTextsWith("Status : Programming ...").size(), 9u);
  EXPECT_EQ(StatusTextsWith("Status : Transfer Data").back(), "Status : Transfer Data    99%");
  EXPECT_EQ(ui.statusTexts.back(), "Status : Updata   100%");
  EXPECT_EQ(ui.progress.back(), 100);
  EXPECT_EQ(ui.events.back(), "progress visible 0");
}

TEST_F(Transfers, BrokenPrinterTakesTheImageOnlyWithTheMalfunctionBoxTicked) {
  const std::string firm = dir.Path().string() + "/new.firm";
  const Bytes image = FirmwareImage();
  WriteBytes(firm, image);
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked ? "ticked" : "unticked");
    // A printer whose firmware is lost announces its loader (0xAA) when the
    // port opens; it sees the opening only once it has seen the port closed.
    for (int i = 0; i < 1000 && printer.PortOpenSeen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto settings = printer.Engine().Settings();
    settings.malfunction = true;
    printer.SetSettings(settings);
    printer.ClearCapture();
    ui = RecordingUi();
    ProgramOnceReceived((ticked ? 0 : 12) + image.size());
    PrinterLink link = Link();
    const JobResult result = UpdateFirmware(link, root, firm, ticked);
    EXPECT_TRUE(result.Ok()) << KindName(result.kind) << ": " << result.text;
    // Ticked: nothing goes out before the loader's unasked 0xAA. Unticked:
    // the entry command comes first and the printer takes it as usual.
    const Bytes wire = Concat({ticked ? Bytes{} : EntryWire(0xC8), image, kPrinterId, kSelfTest});
    ASSERT_TRUE(printer.WaitForBytes(wire.size()));
    EXPECT_EQ(printer.Captured(), wire);
    EXPECT_EQ(printer.State().firmwareImage, image);
    EXPECT_FALSE(printer.Engine().Settings().malfunction);
  }
}

// The compound font and the firmware update refuse a choice they cannot
// send before the port is opened: a message (none for a compound font without
// a file, nor for a firmware update without a port), nothing at the printer,
// no progress display. A compound font file whose length is not the one its
// name gives is one of them: short, empty, far too long, or a device that
// never ends.
TEST_F(Transfers, FileChoicesThatSendNothing) {
  const std::string korean = CompoundPath("ex_Korean.code");
  const std::string capitals = Path(kCodePageFolder) + "/EX_KOREAN.CODE";
  fs::copy_file(korean, capitals);
  auto compoundIn = [&](const char* folder, const char* name) {
    fs::create_directories(dir.Path() / folder);
    return (dir.Path() / folder / name).string();
  };
  const std::string shortKorean = compoundIn("short", "ex_Korean.code");
  const Bytes font = ReadBytes(korean);
  WriteBytes(shortKorean, Bytes(font.begin(), font.begin() + 1000));
  const std::string emptyJis = compoundIn("empty", "ex_JISx0208.code");
  WriteBytes(emptyJis, {});
  const std::string hugeBig5 = compoundIn("huge", "ex_TraditionalChinese.code");
  WriteBytes(hugeBig5, {});
  fs::resize_file(hugeBig5, 300'000'000);  // sparse: costs no disk
  const std::string zeroGb = compoundIn("zero", "ex_SimplifiedChinese.code");
  fs::create_symlink("/dev/zero", zeroGb);
  const std::string shortFile = dir.Path().string() + "/short.firm";
  const std::string longFile = dir.Path().string() + "/long.firm";
  Bytes image = FirmwareImage();
  image.pop_back();
  WriteBytes(shortFile, image);
  image.push_back(1), image.push_back(2);
  WriteBytes(longFile, image);
  const auto compound = [](PrinterLink& link, const tovek::DataRoot& root, const std::string& file) {
    return DownloadCompoundFont(link, root, file);
  };
  const auto firmware = [](PrinterLink& link, const tovek::DataRoot& root, const std::string& file) {
    return UpdateFirmware(link, root, file, false);
  };
  struct Case {
    const char* name;
    std::function<JobResult(PrinterLink&, const tovek::DataRoot&, const std::string&)> job;
    int sport;
    LinkKind kind;
    std::string file;
    FailureKind failure;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"compoundNoPort", compound, 0, LinkKind::Serial, korean, FailureKind::NoPort, {"Please select port !!"}},
      {"compoundNoFile", compound, 1, LinkKind::Serial, "", FailureKind::NothingDone, {}},
      {"compoundParallel", compound, 1, LinkKind::Parallel, korean, FailureKind::NothingDone, {kCompoundSerialOnlyText}},
      {"compoundCapitals", compound, 1, LinkKind::Serial, capitals, FailureKind::File,
       {capitals + ": not a compound font file; their names are ex_SimplifiedChinese.code, "
                   "ex_TraditionalChinese.code, ex_JISx0208.code, ex_Korean.code"}},
      {"compoundShort", compound, 1, LinkKind::Serial, shortKorean, FailureKind::File,
       {shortKorean + ": 1000 bytes; the Korean font ex_Korean.code is 622656 bytes; nothing sent"}},
      {"compoundEmpty", compound, 1, LinkKind::Serial, emptyJis, FailureKind::File,
       {emptyJis + ": 0 bytes; the JIS X 0208 font ex_JISx0208.code is 562032 bytes; nothing sent"}},
      {"compoundHuge", compound, 1, LinkKind::Serial, hugeBig5, FailureKind::File,
       {hugeBig5 + ": 300000000 bytes; the Big5 font ex_TraditionalChinese.code is 1006056 bytes; nothing sent"}},
      {"compoundEndlessDevice", compound, 1, LinkKind::Serial, zeroGb, FailureKind::File,
       {zeroGb + ": more than 600048 bytes; the GB2312 font ex_SimplifiedChinese.code is 600048 bytes; nothing sent"}},
      {"compoundMissing", compound, 1, LinkKind::Serial, compoundIn("none", "ex_Korean.code"), FailureKind::File,
       {"The compound font file cannot be read: " + compoundIn("none", "ex_Korean.code") +
        ": No such file or directory"}},
      {"firmwareNoPort", firmware, 0, LinkKind::Serial, shortFile, FailureKind::NoPort, {}},
      {"firmwareNoFile", firmware, 1, LinkKind::Serial, "", FailureKind::Refused, {"No file be selected !"}},
      {"firmwareShort", firmware, 1, LinkKind::Serial, shortFile, FailureKind::File,
       {"File Error !!\n" + shortFile + ": 196607 bytes; a firmware image is 196608 bytes"}},
      {"firmwareLong", firmware, 1, LinkKind::Serial, longFile, FailureKind::File,
       {"File Error !!\n" + longFile + ": longer than a firmware image of 196608 bytes"}},
      {"firmwareMissing", firmware, 1, LinkKind::Serial, "/nonexistent.firm", FailureKind::File,
       {"File Error !!\n/nonexistent.firm: No such file or directory"}},
      {"firmwareParallel", firmware, 1, LinkKind::Parallel, shortFile, FailureKind::NothingDone,
       {kFirmwareSerialOnlyText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui = RecordingUi();
    selection.SPort = c.sport;
    selection.kind = c.kind;
    PrinterLink link = Link();
    EXPECT_EQ(c.job(link, root, c.file).kind, c.failure);
    EXPECT_EQ(ui.Texts(), c.messages);
    EXPECT_TRUE(ui.events.empty());
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(printer.PortOpenSeen());
  }
  EXPECT_TRUE(printer.Captured().empty());
  EXPECT_FALSE(fs::exists(Path(kMirrorFilePath)));
}

// ---------------------------------------------------------------------------
// Maintenance tools.

TEST_F(Transfers, ProgrammerImageIsTheSourceFollowedByTheFontImage) {
  const std::string source = dir.Path().string() + "/source.firm";
  const Bytes firmware = FirmwareImage();
  WriteBytes(source, firmware);
  const std::string out = Path(kProgrammerImagePath);
  const JobResult result = BuildProgrammerImage(root, table, modelName, source, out);
  ASSERT_TRUE(result.Ok()) << result.text;
  const Bytes image = ReadBytes(out);
  ASSERT_EQ(image.size(), 0x40000u);
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image.begin()));
  const Bytes font = ReadBytes(Path(kBuildCopyPath));
  EXPECT_TRUE(std::equal(font.begin(), font.end(), image.begin() + 0x30000));
  EXPECT_EQ(image[0x30000], font.front());
  EXPECT_EQ(image.back(), font.back());

  EXPECT_EQ(BuildProgrammerImage(root, table, modelName, "", out), Failure(FailureKind::NothingDone));
  for (size_t length : {size_t{196607}, size_t{196609}}) {
    WriteBytes(source, Bytes(length, 0x5A));
    const JobResult bad = BuildProgrammerImage(root, table, modelName, source, out);
    EXPECT_EQ(bad.kind, FailureKind::File);
    EXPECT_EQ(bad.text.substr(0, 17), "front file error\n") << bad.text;
    EXPECT_NE(bad.text.find(source), std::string::npos);
    EXPECT_EQ(ReadBytes(out), image);  // nothing written
  }
  table[1].position = "0";
  WriteBytes(source, firmware);
  EXPECT_EQ(BuildProgrammerImage(root, table, modelName, source, out),
            Failure(FailureKind::Refused, "Error !! 1st & 2nd Position is repeated !!"));
}

TEST_F(Transfers, CompareListsEveryDifferingIndex) {
  const std::string one = Path(kCompareFile1Path), two = Path(kCompareFile2Path);
  Bytes bytes(300, 7);
  WriteBytes(one, bytes);
  WriteBytes(two, bytes);
  CompareResult r = CompareFiles(one, two);
  EXPECT_TRUE(r.differing.empty());
  EXPECT_FALSE(r.problem.has_value());
  bytes[26] = 8;
  WriteBytes(two, bytes);
  r = CompareFiles(one, two);
  ASSERT_EQ(r.differing, std::vector<uint64_t>{26});
  EXPECT_EQ(CompareIndexText(26), "1A");
  EXPECT_EQ(CompareIndexText(0), "0");
  EXPECT_EQ(CompareIndexText(0x30000), "30000");
  bytes.resize(100);
  WriteBytes(two, bytes);
  r = CompareFiles(one, two);
  ASSERT_EQ(r.differing, std::vector<uint64_t>{26});
  EXPECT_EQ(r.problem, two + " ends at byte 0x64, before " + one + " does");
  fs::remove(two);
  r = CompareFiles(one, two);
  EXPECT_EQ(r.problem, "Cannot compare: " + two + ": No such file or directory");
}

}  // namespace
}  // namespace kestrova::test
