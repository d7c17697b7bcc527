// Logo download and print against the virtual printer: its serial side on a
// pseudo-terminal and its parallel printer attached in-process; byte for byte
// on the wire and in what the printer stores.
#include <gtest/gtest.h>

#include "platform/time/tick.h"
#include "setup_tool/logos/logo_transfer.h"
#include "setup_tool/logos/tests/logo_fixtures.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The bytes one print job sends for the given logo numbers, 8 per number: FS p k 0 prints stored
// logo k, GS V 0x42 0 cuts. They pass through int because k is a variable, and a braced list of
// bytes would refuse the narrowing; k has to be from 0 to 255 to survive the cast.
std::vector<uint8_t> PrintBytes(std::initializer_list<int> numbers) {
  std::vector<uint8_t> out;
  for (int k : numbers)
    for (int b : {0x1C, 0x70, k, 0x00, 0x1D, 0x56, 0x42, 0x00}) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Runs the transfer functions without a window: tests set selection, call Download or Print, and
// compare the printer's capture with what RecordingUi noted. The order of the members matters,
// since scope is built on clock, root on dir and library on root.
class LogoTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    // SPort 1 is reported as COM1 in the link's messages; 0 stands for no port chosen.
    selection.SPort = 1;
    selection.lineSettings = {115200};
    // Unlike the page's fixture this one seeds no sample logos, so the list is empty until a test
    // adds to it.
    fs::create_directories(root.Path());
  }
  fs::path AddPicture(const std::string& name, const BmpPicture& picture) {
    const fs::path path = dir.Path() / name;
    WriteBytes(path, MakeBmp(picture));
    EXPECT_TRUE(AddLogoFile(library, path, ui).Ok()) << ::testing::PrintToString(ui.Texts());
    return path;
  }
  // Logo 1 is 8 x 8 and logo 2 is 9 x 1. The path of the first is kept for the test that replaces
  // and removes the file.
  void AddTwo() {
    diagonal = AddPicture("diagonal.bmp", Diagonal());
    AddPicture("nine.bmp", NineWide());
  }
  // The link is made anew for each job from the current selection, so a test may change selection
  // between two calls. It is destroyed on return, before a test looks at comm.PortOpen().
  JobResult Download() {
    PrinterLink link(comm, selection, ui);
    return DownloadLogos(link, library);
  }
  JobResult Print(LogoPrintChoice choice, std::string_view text = {}) {
    PrinterLink link(comm, selection, ui);
    return PrintLogos(link, library, choice, text);
  }
  // What the printer received once `n` bytes are in (and nothing more follows).
  std::vector<uint8_t> Received(size_t n) {
    // The whole capture is returned and not just n bytes, so surplus bytes that have arrived by
    // then make the comparison fail.
    EXPECT_TRUE(printer.WaitForBytes(n)) << printer.Captured().size() << " of " << n;
    return printer.Captured();
  }

  tovek::ManualClock clock{0, 10};
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualPrinter printer;
  TempFolder dir;
  // A folder below dir, so the pictures AddPicture writes into dir itself lie outside the data
  // root.
  tovek::DataRoot root{dir.Path() / "root"};
  LogoLibrary library{root};
  MSComm comm;
  RecordingUi ui;
  LinkSelection selection;
  fs::path diagonal;
};

TEST_F(LogoTransfer, DownloadOverSerialSendsTheImageAndThePrinterStoresIt) {
  AddTwo();
  const JobResult result = Download();
  ASSERT_TRUE(result.Ok()) << result.text;
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTransmitDoneText});
  const std::vector<uint8_t> wire = Concat({{0x1C, 0x71, 0x02}, TwoLogoImage(), {0x00, 0x00, 0x00}});
  EXPECT_EQ(Received(wire.size()), wire);
  const auto state = printer.State();
  ASSERT_EQ(state.logos.size(), 2u);
  EXPECT_EQ(state.logos[0].raster, kDiagonalRaster);
  // Nine dots need two bytes a row, so the printer stores the logo as 16 x 8, the form its log
  // line shows.
  EXPECT_EQ(state.logos[1].widthBytes, 2);
  EXPECT_EQ(state.logos[1].raster, kNineWideRaster);
  EXPECT_TRUE(printer.WaitForLog("FS q 2 images (8x8, 16x8)"));
  EXPECT_FALSE(comm.PortOpen());
  // The bar is shown while bytes go and reaches 100 with the last image byte.
  EXPECT_EQ(ui.events, (std::vector<std::string>{"progress visible 1", "progress visible 0"}));
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_EQ(ui.progress.back(), 100);
  EXPECT_EQ(library.LogoCount(), 2);
}

TEST_F(LogoTransfer, DownloadOverParallelSendsNoTrailingZeros) {
  AddTwo();
  tovek::test::VirtualParallelPrinter lpt2(2);
  selection.kind = LinkKind::Parallel;
  // lpt counts from 0, so 1 selects LPT2, where the second printer is attached.
  selection.lpt = 1;
  selection.SPort = 0;  // the port list does not matter on the parallel link
  ASSERT_TRUE(Download().Ok()) << ::testing::PrintToString(ui.Texts());
  EXPECT_EQ(lpt2.Captured(), Concat({{0x1C, 0x71, 0x02}, TwoLogoImage()}));
  ASSERT_EQ(lpt2.State().logos.size(), 2u);
  EXPECT_EQ(lpt2.State().logos[1].raster, kNineWideRaster);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTransmitDoneText});
  EXPECT_TRUE(printer.Captured().empty());
}

TEST_F(LogoTransfer, PrintAllSendsOneNvPrintAndCutPerLogo) {
  AddTwo();
  AddPicture("third.bmp", Blank(16, 16));
  ASSERT_TRUE(Print(LogoPrintChoice::All).Ok());
  EXPECT_EQ(Received(24), PrintBytes({1, 2, 3}));
  EXPECT_TRUE(ui.Texts().empty()) << "no message after printing";
  EXPECT_FALSE(comm.PortOpen());
}

// A row with a number expects that print and no message. With number -1, a message means the text
// is refused; without a message nothing is sent and the result is still FailureKind::None, as for
// the empty text.
struct SelectCase {
  const char* name;
  const char* text;
  int number;               // -1: nothing sent
  const char* message = nullptr;
};

// LogoTransfer already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LogoPrintSelect : public LogoTransfer, public ::testing::WithParamInterface<SelectCase> {};

// No logo is added here, so a selected number is sent without being looked up in the list.
TEST_P(LogoPrintSelect, PrintsTheLeadingNumberRoundedHalfToEven) {
  const SelectCase& c = GetParam();
  EXPECT_EQ(Print(LogoPrintChoice::Select, c.text).kind, c.message ? FailureKind::Refused : FailureKind::None);
  EXPECT_FALSE(comm.PortOpen());
  if (c.number < 0) {
    // Give a wrongly sent byte its time to arrive.
    EXPECT_FALSE(printer.WaitForBytes(1, 100));
  } else {
    EXPECT_EQ(Received(8), PrintBytes({c.number}));
  }
  EXPECT_EQ(ui.Texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
}

// The two halves are needed together: for 2.5 and 3.5, cutting off gives 2 and 3, rounding up
// gives 3 and 4, and only half to even gives 2 and 4. The names become part of the test names, so
// they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogoPrintSelect,
    ::testing::Values(SelectCase{"two", "2", 2}, SelectCase{"half_goes_to_even_2", "2.5", 2},
                      SelectCase{"half_goes_to_even_4", "3.5", 4}, SelectCase{"leading_blanks_and_text", "  7abc", 7},
                      SelectCase{"no_number_is_0", "abc", 0}, SelectCase{"empty_sends_nothing", "", -1},
                      SelectCase{"above_255_is_refused", "256", -1,
                                 "\"256\" is not a logo number from 0 to 255; nothing was printed."},
                      SelectCase{"below_0_is_refused", "-1", -1,
                                 "\"-1\" is not a logo number from 0 to 255; nothing was printed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogoTransfer, PrintUsesTheSerialPortWhateverTheLinkKind) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  selection.kind = LinkKind::Parallel;
  ASSERT_TRUE(Print(LogoPrintChoice::Select, "5").Ok());
  EXPECT_EQ(Received(8), PrintBytes({5}));
  EXPECT_TRUE(lpt1.Captured().empty());
}

TEST_F(LogoTransfer, WithoutAPortTheDownloadSaysSoAndThePrintDoesNothing) {
  AddTwo();
  selection.SPort = 0;
  EXPECT_EQ(Download().kind, FailureKind::NoPort);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kChoicePortText});
  // A fresh recorder drops the download's message, so the check below sees only what the print job
  // says.
  ui = RecordingUi();
  EXPECT_EQ(Print(LogoPrintChoice::All).kind, FailureKind::NoPort);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(printer.WaitForBytes(1, 100));
}

TEST_F(LogoTransfer, EmptyListOrARecordNumbered0SendsNothing) {
  // Nothing has been added yet, so this is the case of a list that does not exist; the records
  // written further down cover the other one.
  EXPECT_EQ(Download().kind, FailureKind::File);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kNoLogoListText});
  ui = RecordingUi();
  const fs::path bmp = dir.Path() / "d.bmp";
  WriteBytes(bmp, MakeBmp(Diagonal()));
  WriteBytes(library.ListPath(), {});
  const std::string list = FormatLogoRecord({1, bmp.string(), "d.bmp", 94, 8, 8}) +
                           FormatLogoRecord({0, bmp.string(), "d.bmp", 94, 8, 8});
  // Both records describe the file truthfully: 62 bytes plus 8 rows of 4 is 94. The number 0 of
  // the last record is thus the only thing odd about the list.
  WriteBytes(library.ListPath(), std::vector<uint8_t>(list.begin(), list.end()));
  EXPECT_EQ(Download().kind, FailureKind::NothingDone);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(printer.WaitForBytes(1, 100));
}

TEST_F(LogoTransfer, ListedFileGoneOrChangedIsNamedAndNothingIsSent) {
  AddTwo();
  // The same path now holds 62 + 16 x 4 = 126 bytes, so both the size and the height differ from
  // the record. Logo 2 is unchanged, yet it is not sent either.
  WriteBytes(diagonal, MakeBmp(Blank(8, 16)));
  EXPECT_EQ(Download().kind, FailureKind::File);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Logo 1 (" + diagonal.string() +
                                                 ") has changed since it was added (listed: 94 bytes, 8 x 8; now: "
                                                 "126 bytes, 8 x 16).\nNothing was sent."});
  ui = RecordingUi();
  fs::remove(diagonal);
  EXPECT_EQ(Download().kind, FailureKind::File);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Logo 1 (" + diagonal.string() + ") is gone: " + diagonal.string() +
                                                 ": No such file or directory\nNothing was sent."});
  EXPECT_FALSE(printer.WaitForBytes(1, 100));
}

TEST_F(LogoTransfer, StoredLogosStillPrintAfterThePrinterRestarts) {
  AddTwo();
  ASSERT_TRUE(Download().Ok());
  // The full 38 bytes must be in before the restart, or the printer could go down with only part
  // of the image stored.
  ASSERT_TRUE(printer.WaitForBytes(3 + TwoLogoImage().size() + 3));
  printer.Restart();
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  ASSERT_EQ(printer.State().logos.size(), 2u);
  EXPECT_EQ(printer.State().logos[1].raster, kNineWideRaster);
  ASSERT_TRUE(Print(LogoPrintChoice::Select, "2").Ok());
  ASSERT_TRUE(printer.WaitForBytes(8));
  // Just the 8 bytes of the print are captured, so nothing from before the restart is left in the
  // capture.
  EXPECT_EQ(printer.Captured(), PrintBytes({2}));
  EXPECT_EQ(printer.State().printedLogos, std::vector<int>{2});
  EXPECT_TRUE(printer.WaitForLog("FS p 2 0 (print NV image 2)"));
}

// ---- Faults ---------------------------------------------------------------

TEST_F(LogoTransfer, DownloadWaitsForNoAnswerSoASilentOrWrongPrinterStillEndsDone) {
  AddTwo();
  const size_t wire = 3 + TwoLogoImage().size() + 3;
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "wrong answer byte");
    // Without clearing, the bytes of the first pass would already satisfy the wait in the second.
    printer.ClearCapture();
    ui = RecordingUi();
    printer.SetSilent(silent);
    tovek::vprinter::PrinterFaults faults;
    faults.wrongAnswerAt = silent ? 0 : 1;
    printer.SetFaults(faults);
    ASSERT_TRUE(Download().Ok()) << ::testing::PrintToString(ui.Texts());
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTransmitDoneText});
    EXPECT_EQ(Received(wire).size(), wire);
  }
}

// Two logos of 62,400 raster bytes each: more than a pseudo-terminal holds,
// so the image is still being sent when the link goes.
class LogoTransferLarge : public LogoTransfer {
 protected:
  // The base SetUp comes first, since it creates the root folder and sets the port that AddPicture
  // and the downloads rely on. A raster is 48 bytes x 1300 rows = 62,400 bytes, the height being
  // 163 bands of 8 dots with the last one half filled.
  void SetUp() override {
    LogoTransfer::SetUp();
    AddPicture("first.bmp", Blank(384, 1300));
    AddPicture("second.bmp", Blank(384, 1300));
    listBefore = ReadBytes(library.ListPath());
  }
  // The download ended with the link's message, the port closed, the list as it was.
  void ExpectStoppedByTheLink(const JobResult& result, FailureKind kind, const std::string& reason) {
    EXPECT_EQ(result.kind, kind);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{result.text});
    // rfind with start 0 can only match at the beginning, so this asks whether the message starts
    // with the port's name and device.
    EXPECT_EQ(result.text.rfind("COM1 (" + printer.DevicePath() + ")", 0), 0u) << result.text;
    EXPECT_NE(result.text.find(reason), std::string::npos) << result.text;
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(ReadBytes(library.ListPath()), listBefore);
    EXPECT_EQ(ui.events.back(), "progress visible 0");
  }
  std::vector<uint8_t> listBefore;
};

TEST_F(LogoTransferLarge, LinkDroppedDuringTheImageEndsWithItsReason) {
  tovek::vprinter::PrinterFaults faults;
  // The drop comes early in a stream of more than 124,800 bytes, so most of the image is still
  // unsent.
  faults.dropLinkAfterBytes = 1000;
  printer.SetFaults(faults);
  ExpectStoppedByTheLink(Download(), FailureKind::Port, "Input/output error");
}

TEST_F(LogoTransferLarge, PrinterThatStopsTakingBytesEndsTheDownloadAtTheSendLimit) {
  printer.HoldIntake(true);
  // Taken before the download starts, so the span covers the whole job; the unsigned subtraction
  // stays right even if the tick count wraps.
  const uint32_t start = tovek::TickCount();
  ExpectStoppedByTheLink(Download(), FailureKind::Stalled, "nothing taken for");
  EXPECT_GE(tovek::TickCount() - start, kSerialDrainLimitMs) << "the send limit of the link";
}

}  // namespace
}  // namespace kestrova::test
