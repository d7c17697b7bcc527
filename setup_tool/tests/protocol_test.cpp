// The link operations and the download protocol over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "escpos/download.h"
#include "platform/testing/status.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"
#include "setup_tool/tests/job_fixture.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

// A link over a virtual printer on COM<port> (a pseudo-terminal or TCP), on a clock that only moves when
// the tool waits and at whose waits the printer settles.
template <int kPortNumber>
class OnPrinter : public ::testing::TestWithParam<tovek::test::PrinterLine> {
 protected:
  static constexpr int kPort = kPortNumber;
  tovek::ManualClock clock{0, 10};
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(kPort, GetParam())};
  SettleAtClockWaits settling{clock, printer};
  MSComm comm;
  RecordingUi ui;
  PrinterLink link{comm, [] {
                     LinkSelection s;
                     s.SPort = kPort;
                     return s;
                   }(),
                   ui};
};

class Protocol : public OnPrinter<2> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    ASSERT_EQ(link.OpenPrinterPort(), Done());
  }
  // Waits (real time) until n answer bytes wait at the tool's side.
  bool AnswersWaiting(size_t n) {
    for (int i = 0; i < 2000 && comm.InBufferCount() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return comm.InBufferCount() == n;
  }
  static constexpr uint8_t kStatusRequest[] = {0x10, 0x04, 0x01};  // DLE EOT 1: the status byte
  static constexpr uint8_t kIdRequest[] = {0x1D, 0x49, 0x01};      // GS I 1: the printer ID
};

INSTANTIATE_TEST_SUITE_P(Lines, Protocol, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

// RS_ACK looks at the first byte of what waits and reads everything. The
// printer's status byte and ID are set to the answers wanted.
TEST_P(Protocol, AnswerCodes) {
  struct Case {
    const char* what;
    uint8_t status;
    std::optional<uint8_t> id;  // a second answer byte
    uint8_t code;
  };
  for (const Case& c : {Case{"acknowledge", 0xAA, std::nullopt, kAnswerAck},
                        Case{"acknowledge and more", 0xAA, 0x01, kAnswerAck},
                        Case{"another byte first", 0x55, 0xAA, kAnswerOther},
                        Case{"zero", 0x00, std::nullopt, kAnswerOther}}) {
    SCOPED_TRACE(c.what);
    printer.SetStatus(c.status);
    auto settings = printer.Engine().Settings();
    settings.printerId = c.id.value_or(0);
    printer.SetSettings(settings);
    ASSERT_EQ(link.SerialSendBlock(kStatusRequest), Done());
    if (c.id) {
      ASSERT_EQ(link.SerialSendBlock(kIdRequest), Done());
    }
    ASSERT_TRUE(AnswersWaiting(c.id ? 2 : 1));
    EXPECT_EQ(link.RS_ACK(), c.code);
    EXPECT_EQ(comm.InBufferCount(), 0u) << "the further bytes are read and gone";
  }
}

TEST_P(Protocol, AnswerWaitIsTenSecondsOfTheClock) {
  // An answer that arrives when exactly 10000 ms have passed is still taken:
  // the printer answers 10000 ms of the clock after the request.
  tovek::vprinter::PrinterFaults faults;
  faults.answerDelayMs = 10000;
  printer.SetFaults(faults);
  printer.SetStatus(0xAA);
  clock.Set(1000);
  ASSERT_EQ(link.SerialSendBlock(kStatusRequest), Done());
  ASSERT_TRUE(printer.WaitForBytes(3));
  clock.OnSleep([&](uint64_t now) {
    if (now == 11000) AnswersWaiting(1);
  });
  EXPECT_EQ(link.RS_ACK(), kAnswerAck);
  EXPECT_EQ(clock.NowMs(), 11000u);
  clock.OnSleep(nullptr);
  // Silence: code 0 once more than 10000 ms have passed.
  clock.Set(0);
  EXPECT_EQ(link.RS_ACK(), kAnswerNone);
  EXPECT_EQ(clock.NowMs(), 10001u);
}

TEST_P(Protocol, WaitMsProcessesEventsAndSurvivesTheTickWrap) {
  struct Case {
    uint64_t start;
    int32_t ms;
  };
  for (const Case c : {Case{500, 0}, Case{500, 250}, Case{(uint64_t{1} << 32) - 100, 250}}) {
    clock.Set(c.start);
    ui.processEvents = 0;
    link.WaitMs(c.ms);
    EXPECT_GE(ui.processEvents, 1);
    EXPECT_GE(clock.NowMs() - c.start, uint64_t(c.ms));
    EXPECT_LE(clock.NowMs() - c.start, uint64_t(c.ms) + 1);
    if (c.ms == 0) {
      EXPECT_EQ(ui.processEvents, 1);
    }
  }
}

TEST_P(Protocol, EntryCommandAndCheckedAnswers) {
  ASSERT_EQ(SendDownloadEntry(link, escpos::kEntryFontData, escpos::kDefaultProgrammingKey), Done());
  EXPECT_EQ(CheckPrinterAnswer(link), Done());
  std::vector<uint8_t> expected = {0x1C, 0xC7};
  expected.insert(expected.end(), escpos::kDefaultProgrammingKey, escpos::kDefaultProgrammingKey + 10);
  EXPECT_EQ(printer.Captured(), expected);
  EXPECT_TRUE(comm.PortOpen());
  EXPECT_TRUE(ui.messages.empty());

  // No answer (the printer waits for the image): the port is closed, the
  // message shown, the display hidden.
  EXPECT_EQ(CheckPrinterAnswer(link), Shown(FailureKind::NoAnswer, "Connecting Error !!"));
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Connecting Error !!"});
  EXPECT_EQ(ui.messages[0].title, "Kestrova");
  EXPECT_EQ(ui.events, (std::vector<std::string>{"progress visible 0", "status visible 0"}));
}

// The font data and firmware images after their entry commands: 100 blocks
// and the remainder, each status text once its block has gone out, and the
// printer programs exactly the image.
TEST_P(Protocol, ImagesGoOutInAHundredBlocksAndTheRemainder) {
  struct Case {
    uint8_t entry;
    size_t n;
    size_t block;
    size_t remainder;
  };
  for (const Case c : {Case{escpos::kEntryFontData, 65536, 655, 36}, Case{escpos::kEntryFirmware, 196608, 1966, 8}}) {
    SCOPED_TRACE(c.n);
    printer.ClearCapture();
    RecordingUi blockUi;
    PrinterLink blockLink(comm, link.Selection(), blockUi);
    ASSERT_EQ(blockLink.OpenPrinterPort(), Done());
    ASSERT_EQ(SendDownloadEntry(blockLink, c.entry, escpos::kDefaultProgrammingKey), Done());
    ASSERT_EQ(CheckPrinterAnswer(blockLink), Done());
    std::vector<uint8_t> image(c.n);
    for (size_t i = 0; i < c.n; ++i) image[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16));
    ASSERT_EQ(ImageBlockLength(c.n), c.block);
    // Each status text appears once its block has been written, and not later.
    std::vector<size_t> receivedAtStatus;
    blockUi.onStatus = [&](const std::string&) {
      const size_t expected = 12 + (receivedAtStatus.size() + 1) * c.block;
      printer.WaitForBytes(expected, 2000);
      receivedAtStatus.push_back(printer.CapturedCount() - 12);
    };
    ASSERT_EQ(SendImageInBlocks(blockLink, image), Done());
    EXPECT_FALSE(comm.PortOpen());
    ASSERT_EQ(blockUi.statusTexts.size(), 100u);
    EXPECT_EQ(blockUi.statusTexts.front(), "Status : Transfer Data    0%");
    EXPECT_EQ(blockUi.statusTexts.back(), "Status : Transfer Data    99%");
    for (size_t k = 0; k < 100; ++k) {
      EXPECT_EQ(blockUi.statusTexts[k], TransferStatusText(int(k)));
      EXPECT_EQ(receivedAtStatus[k], (k + 1) * c.block) << "block " << k;
      EXPECT_EQ(blockUi.progress[k], int(k) + 1);
    }
    EXPECT_EQ(blockUi.processEvents, 100);
    ASSERT_TRUE(printer.WaitForBytes(12 + c.n));
    const std::vector<uint8_t> captured = printer.Captured();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), captured.begin() + 12));
    EXPECT_EQ(c.n - 100 * c.block, c.remainder);
    // The printer programs the image (its programming time is on the clock).
    for (int step = 0; step < 100 && printer.Engine().Programming(); ++step) tovek::SleepMs(100);
    const auto state = printer.State();
    EXPECT_EQ(c.entry == escpos::kEntryFontData ? state.fontImage : state.firmwareImage, image);
  }
}

TEST_P(Protocol, SmallImagesNeverReadBeyondTheirEnd) {
  // n / 100 rounded up would make 100 blocks longer than the image.
  size_t total = 0;
  for (size_t n : {0, 1, 99, 150, 250}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(link.OpenPrinterPort(), Done());
    std::vector<uint8_t> image(n, 0x5C);
    ASSERT_EQ(SendImageInBlocks(link, image), Done());
    total += n;
    ASSERT_TRUE(printer.WaitForBytes(total));
    EXPECT_FALSE(printer.WaitForBytes(total + 1, 20));
  }
}

TEST_P(Protocol, ProgrammingWaitShowsEachCaptionForOneSecond) {
  for (std::span<const std::string_view> captions :
       {std::span<const std::string_view>(kFontProgrammingCaptions),
        std::span<const std::string_view>(kFirmwareProgrammingCaptions)}) {
    RecordingUi waitUi;
    std::vector<uint64_t> shownAt;
    waitUi.onStatus = [&](const std::string&) { shownAt.push_back(clock.NowMs()); };
    clock.Set(0);
    ShowProgrammingWait(waitUi, captions);
    ASSERT_EQ(waitUi.statusTexts.size(), captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
      EXPECT_EQ(waitUi.statusTexts[i], captions[i]);
      EXPECT_EQ(shownAt[i], i * 1000);
    }
    EXPECT_EQ(waitUi.processEvents, int(captions.size()));
    EXPECT_EQ(clock.NowMs(), captions.size() * 1000);
  }
  EXPECT_EQ(kFirmwareProgrammingCaptions[2], "Status : Programming .........");
  EXPECT_EQ(kFontProgrammingCaptions[1], "Status : Programming Font Data......");
}

TEST_P(Protocol, RestartIsConfirmedByAnyAnswerToPrinterId) {
  link.ClosePrinterPort();
  // Any answer counts, and the test page follows.
  auto settings = printer.Engine().Settings();
  settings.printerId = 0x31;
  printer.SetSettings(settings);
  EXPECT_EQ(ConfirmRestart(link, "failed"), Done());
  EXPECT_FALSE(comm.PortOpen());
  ASSERT_TRUE(printer.WaitForBytes(5));
  EXPECT_EQ(printer.Captured(), (std::vector<uint8_t>{0x1D, 0x49, 0x01, 0x1B, 0x88}));
  EXPECT_TRUE(ui.statusTexts.empty());

  // Silence: the failure text after more than 5000 ms, no message box, nothing more sent.
  printer.SetSilent(true);
  clock.Set(0);
  EXPECT_EQ(ConfirmRestart(link, "Status : Updata Fail"), (JobResult{FailureKind::NoRestart, "Status : Updata Fail"}));
  EXPECT_GT(clock.NowMs(), 5000u);
  EXPECT_LT(clock.NowMs(), 5010u);
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(ui.statusTexts, std::vector<std::string>{"Status : Updata Fail"});
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.events.empty()) << "label and bar stay visible";
  ASSERT_TRUE(printer.WaitForBytes(8));
  EXPECT_FALSE(printer.WaitForBytes(9, 50));
}

// A virtual printer that takes no bytes in until told. On a pseudo-terminal
// the tool cannot see what the printer has not taken (the line's output count
// reads 0): a stalled printer shows once its side of the line is full.
class HeldPrinter : public OnPrinter<4> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    printer.HoldIntake(true);
    ASSERT_EQ(link.OpenPrinterPort(), Done());
  }
  // More than any pseudo-terminal holds, as text the printer takes as it comes.
  static std::vector<uint8_t> LongerThanTheLine() {
    std::vector<uint8_t> block(256 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t('A' + i % 26);
    return block;
  }
};

INSTANTIATE_TEST_SUITE_P(Lines, HeldPrinter, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(HeldPrinter, BytesThatDoNotLeaveStopTheSendWithAMessage) {
  const uint64_t waits = clock.FdWaits();
  const JobResult result = link.SerialSendBlock(LongerThanTheLine());
  EXPECT_EQ(result.kind, FailureKind::Stalled);
  EXPECT_GE(clock.NowMs(), kSerialDrainLimitMs);
  // The 5 s standstill is slept out in the kernel, not looked at again and again.
  EXPECT_LE(clock.FdWaits() - waits, 4u);
  EXPECT_FALSE(comm.PortOpen());
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_EQ(ui.Texts()[0].rfind("COM4 (" + printer.DevicePath() + "): ", 0), 0u) << ui.Texts()[0];
  EXPECT_EQ(result.text, ui.Texts()[0]);
  EXPECT_GT(printer.UnreadBytes(), 0u);
  EXPECT_TRUE(printer.Captured().empty());
}

// The pace of a slow line, and a full line: over TCP bytes leave as the
// connection's window reopens, which a printer reading a few kilobytes at a
// time does not do on the loopback interface.
class HeldSerialPrinter : public HeldPrinter {};
INSTANTIATE_TEST_SUITE_P(Serial, HeldSerialPrinter, tovek::test::SerialLineOnly(), tovek::test::PrinterLineTestName);

TEST_P(HeldSerialPrinter, ASlowLineIsWaitedForAsLongAsItsBytesKeepLeaving) {
  // 8 KB every 500 ms of the clock: the block needs many seconds, more than
  // the standstill limit, but never stands still that long.
  const std::vector<uint8_t> block = LongerThanTheLine();
  clock.OnSleep([&](uint64_t now) {
    if (now % 500 == 0) printer.TakeHeld(8192);
  });
  EXPECT_EQ(link.SerialSendBlock(block), Done());
  clock.OnSleep(nullptr);
  EXPECT_GT(clock.NowMs(), kSerialDrainLimitMs);
  EXPECT_TRUE(ui.Texts().empty());
  EXPECT_TRUE(comm.PortOpen());
  printer.HoldIntake(false);
  ASSERT_TRUE(printer.WaitForBytes(block.size()));
  EXPECT_EQ(printer.Captured(), block);
}

TEST_P(HeldSerialPrinter, RestartThatCannotAskThePrinterEndsWithTheFailureText) {
  // The line is full: GS I 1 cannot leave. The line's message names the port,
  // the label shows the job's failure text instead of the last programming
  // caption.
  EXPECT_FALSE(comm.Output(LongerThanTheLine()));
  ui.SetStatusText("Status : Programming ......");
  EXPECT_EQ(ConfirmRestart(link, "Status : Updata Fail").kind, FailureKind::Stalled);
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_EQ(ui.statusTexts.back(), "Status : Updata Fail");
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_EQ(ui.Texts()[0].rfind("COM4 (", 0), 0u) << ui.Texts()[0];
}

TEST(ProgrammingKeySetting, ReadFromTheDataRoot) {
  struct Case {
    const char* conf;  // nullptr: no file
    const char* key;   // nullptr: refused
  };
  const Case cases[] = {
      {nullptr, escpos::kDefaultProgrammingKey},
      {"# nothing set\n", escpos::kDefaultProgrammingKey},
      {"ProgrammingKey=QWERTQWERT\n", "QWERTQWERT"},
      {"  ProgrammingKey = ZXCVBZXCVB \r\n", "ZXCVBZXCVB"},
      {"ProgrammingKey=QWERTQWERZ\n", nullptr},
      {"ProgrammingKey=qwertqwert\n", nullptr},
      {"ProgrammingKey=QWERT\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf ? c.conf : "no file");
    TempFolder dir;
    tovek::DataRoot root(dir.Path());
    if (c.conf) std::ofstream(dir.Path() / kConfigFileName) << c.conf;
    const auto key = ReadProgrammingKey(root);
    if (c.key) {
      ASSERT_TRUE(tovek::test::Succeeded(key));
      EXPECT_EQ(*key, c.key);
    } else {
      const std::string error = tovek::test::FailureText(key);
      EXPECT_NE(error.find("kestrova.conf"), std::string::npos) << error;
    }
  }
}

// A write that fails once the printer dropped the link names the port and
// its device once, then the line's reason, on a pseudo-terminal and over TCP.
class LostLine : public ::testing::TestWithParam<tovek::test::PrinterLine> {};

TEST_P(LostLine, AWriteFailureNamesThePortAndItsDeviceOnce) {
  auto options = tovek::test::VirtualPrinterOptions::OnComPort(5, GetParam());
  options.faults.dropLinkAfterBytes = 1;
  tovek::test::VirtualPrinter printer(options);
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  MSComm comm;
  comm.CommPort(5);
  ASSERT_TRUE(tovek::test::Succeeded(comm.PortOpen(true)));
  const std::string device = comm.DevicePath();
  const uint8_t byte[] = {0x0A};
  ASSERT_TRUE(tovek::test::Succeeded(comm.Output(byte)));
  for (int i = 0; i < 2000 && !printer.LinkDropped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(printer.LinkDropped());
  // The loss reaches the tool's side a moment after the printer let go.
  std::string error;
  for (int i = 0; i < 200 && error.empty(); ++i) {
    error = tovek::test::FailureText(comm.Output(byte));
    if (error.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(error.empty()) << "every write after the drop was taken";
  const std::string prefix = "COM5 (" + device + "): ";
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_EQ(error.find(device, prefix.size()), std::string::npos) << error;
  EXPECT_GT(error.size(), prefix.size()) << error;
}

INSTANTIATE_TEST_SUITE_P(Lines, LostLine,
                         ::testing::Values(tovek::test::PrinterLine::Pty, tovek::test::PrinterLine::Tcp),
                         [](const auto& info) { return std::string(tovek::test::PrinterLineName(info.param)); });

}  // namespace
}  // namespace kestrova::test
