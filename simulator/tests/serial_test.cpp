// The virtual printer over a real pseudo-terminal, driven through our serial
// layer exactly as the setup tool and the service object drive a printer.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <thread>

#include "escpos/download.h"
#include "platform/serial/com_map.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "platform/time/tick.h"
#include "platform/testing/eventually.h"
#include "simulator/fixture/virtual_printer.h"
#include "simulator/tests/cut_short_by_close.h"

namespace tovek {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Eventually;
using test::VirtualPrinter;
using test::VirtualPrinterOptions;

// The host's end of the line.
class Host {
 public:
  explicit Host(const std::string& device) { EXPECT_TRUE(tovek::test::Succeeded(line_.Open(device, {115200}))); }
  void Send(const Bytes& bytes) { ASSERT_TRUE(tovek::test::Succeeded(line_.Write(bytes))); }
  // Collects answers until `count` bytes have come or `ms` of real time passed.
  Bytes Read(size_t count, uint32_t ms = 2000) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      uint8_t buf[256];
      size_t n = line_.ReadWaiting(buf);
      got.insert(got.end(), buf, buf + n);
      if (n == 0) {
        pollfd p{line_.Fd(), POLLIN, 0};
        ::poll(&p, 1, 1);
      }
    }
    return got;
  }
  // Sends and expects exactly `answer` back, nothing more within a short while.
  Bytes Ask(const Bytes& bytes, size_t expected, uint32_t ms = 2000) {
    Send(bytes);
    Bytes got = Read(expected, ms);
    Bytes extra = Read(1, 30);
    got.insert(got.end(), extra.begin(), extra.end());
    return got;
  }
  SerialLine& Line() { return line_; }

 private:
  SerialLine line_;
};

Bytes Entry(uint8_t function, const std::string& key = escpos::kDefaultProgrammingKey) {
  Bytes b(2 + key.size());
  b[0] = 0x1C;
  b[1] = function;
  std::copy(key.begin(), key.end(), b.begin() + 2);
  return b;
}

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

class VprinterSerialTest : public test::VirtualPrinterFixture {
 protected:
  Host host{printer.DevicePath()};
};

// Single commands and their one-byte answers (or none).
TEST_F(VprinterSerialTest, AnswersRealTimeStatusPrinterIdAndNothingElse) {
  struct Case {
    const char* what;
    Bytes send;
    Bytes answer;
  } cases[] = {
      {"DLE EOT 1", {0x10, 0x04, 0x01}, {0x16}},
      {"GS I 1", {0x1D, 0x49, 0x01}, {0x20}},
      {"text and cut answer nothing", {'H', 'i', 0x0A, 0x1D, 0x56, 0x42, 0x00}, {}},
      {"a status request inside a barcode's data is answered too",
       {0x1D, 0x6B, 0x49, 0x05, 0x7B, 0x42, 0x10, 0x04, 0x01}, {0x16}},
      {"GS I 1 after the barcode", {0x1D, 0x49, 0x01}, {0x20}},
      {"FS C6 with a wrong key", Entry(0xC6, "ABCDEABCDE"), {0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host.Ask(c.send, c.answer.size()), c.answer);
  }
  printer.SetStatus(0x1E);
  EXPECT_EQ(host.Ask({0x10, 0x04, 0x01}, 1), Bytes{0x1E});
}

// The settings download: 0xAA after the key, after each flash3 byte and after
// record bytes 1 to 11; the 13 record bytes are then stored.
TEST_F(VprinterSerialTest, SettingsDownloadIsAnsweredStepByStepAndStored) {
  EXPECT_EQ(host.Ask(Entry(0xC6), 1), Bytes{0xAA});
  const Bytes flash3{0x5A, 0xA5};
  const Bytes record{2, 3, 1, 1, 0, 0, 0, 4, 0, 1, 2, 0x77, 0x02};  // bytes 1..13
  for (uint8_t b : flash3) EXPECT_EQ(host.Ask({b}, 1), Bytes{0xAA});
  for (size_t n = 1; n <= 13; ++n) {
    SCOPED_TRACE("record byte " + std::to_string(n));
    EXPECT_EQ(host.Ask({record[n - 1]}, n <= 11 ? 1 : 0), n <= 11 ? Bytes{0xAA} : Bytes{});
  }
  auto state = printer.State();
  ASSERT_EQ(state.settingsRecord.size(), 14u);
  EXPECT_EQ(Bytes(state.settingsRecord.begin() + 1, state.settingsRecord.end()), record);
  EXPECT_EQ(state.flash3, flash3);
  // Afterwards the printer is back to normal commands.
  EXPECT_EQ(host.Ask({0x10, 0x04, 0x01}, 1), Bytes{0x16});

  // The capture holds every byte in order, in memory and in the capture file.
  Bytes sent = Entry(0xC6);
  sent.insert(sent.end(), flash3.begin(), flash3.end());
  sent.insert(sent.end(), record.begin(), record.end());
  sent.insert(sent.end(), {0x10, 0x04, 0x01});
  EXPECT_EQ(printer.Captured(), sent);
  std::ifstream file(printer.CapturePath(), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), sent);
}


// A printer whose programming time and drawer timer follow a manual clock.
// The clock is declared before the printer so that it outlives the printer's thread.
class VprinterClockTest : public ::testing::Test {
 protected:
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  VirtualPrinter printer;
  Host host{printer.DevicePath()};

  // Sends an image as the setup tool does: 100 blocks of N/100 bytes, then the rest.
  void SendImage(const Bytes& image) {
    const size_t block = (image.size() + 50) / 100;
    for (size_t k = 0; k < 100; ++k) host.Send(Bytes(image.begin() + k * block, image.begin() + (k + 1) * block));
    for (size_t i = 100 * block; i < image.size(); ++i) host.Send({image[i]});
    ASSERT_TRUE(printer.WaitForBytes(12 + image.size()));
  }
};

// Font data and firmware: no answer during the transfer or the programming;
// once programming is over the image is stored, GS I 1 is answered and
// 1B 88 prints the test page.
TEST_F(VprinterClockTest, ImageDownloadProgramsThenAnswersPrinterId) {
  struct Case {
    uint8_t function;
    size_t size;
    std::vector<uint8_t> vprinter::PrinterState::*image;
  } cases[] = {{0xC7, vprinter::kFontImageSize, &vprinter::PrinterState::fontImage},
               {0xC8, vprinter::kFirmwareImageSize, &vprinter::PrinterState::firmwareImage}};
  const Bytes gsI1{0x1D, 0x49, 0x01};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const size_t before = printer.Captured().size();
    const Bytes image = Pattern(c.size, c.function);
    EXPECT_EQ(host.Ask(Entry(c.function), 1), Bytes{0xAA});
    SendImage(image);
    ASSERT_TRUE(printer.WaitForBytes(before + 12 + c.size));
    EXPECT_EQ(host.Read(1, 50), Bytes{}) << "no answer during the transfer";
    EXPECT_TRUE(printer.Engine().Programming());
    clock.Advance(2999);
    EXPECT_EQ(host.Ask(gsI1, 0, 100), Bytes{}) << "GS I 1 is not answered while programming";
    EXPECT_TRUE(printer.State().*c.image != image) << "stored only once programmed";
    clock.Advance(1);
    EXPECT_EQ(host.Ask(gsI1, 1), Bytes{0x20});
    EXPECT_EQ(printer.State().*c.image, image);
    const int pages = printer.State().testPagesPrinted;
    host.Send({0x1B, 0x88});
    EXPECT_TRUE(Eventually([&] { return printer.State().testPagesPrinted == pages + 1; }));
  }
}

// A printer with broken firmware answers 0xAA on its own whenever the port
// opens and takes the image without the entry command (an image broken off
// by closing the port starts again at the next opening); after programming it
// runs normally and no longer answers unasked.
TEST_F(VprinterClockTest, MalfunctionSendsAckUnaskedWhenThePortOpens) {
  host.Line().Close();
  ASSERT_TRUE(Eventually([&] { return !printer.PortOpenSeen(); }));
  auto settings = printer.Engine().Settings();
  settings.malfunction = true;
  printer.SetSettings(settings);
  const Bytes image = Pattern(vprinter::kFirmwareImageSize, 7);
  {
    Host broken(printer.DevicePath());
    EXPECT_EQ(broken.Read(1, 2000), Bytes{0xAA});
    broken.Send(Bytes(image.begin(), image.begin() + 1000));
    ASSERT_TRUE(printer.WaitForBytes(1000));
    broken.Line().Close();
    EXPECT_FALSE(printer.PortOpen());
    ASSERT_TRUE(Eventually([&] { return !printer.PortOpenSeen(); }));
  }
  printer.ClearCapture();
  Host second(printer.DevicePath());
  EXPECT_EQ(second.Read(1, 2000), Bytes{0xAA}) << "announced again at the next opening";
  second.Send(image);
  ASSERT_TRUE(printer.WaitForBytes(image.size()));
  clock.Advance(3000);
  EXPECT_EQ(printer.State().firmwareImage, image);
  second.Line().Close();
  ASSERT_TRUE(Eventually([&] { return !printer.PortOpenSeen(); }));
  Host third(printer.DevicePath());
  EXPECT_EQ(third.Read(1, 300), Bytes{}) << "repaired: nothing unasked";
  EXPECT_EQ(third.Ask({0x1D, 0x49, 0x01}, 1), Bytes{0x20});
}

TEST_F(VprinterClockTest, DrawerPulseOpensTheDrawerUntilItsTimeOrACommand) {
  const Bytes status{0x10, 0x04, 0x01}, pulse{0x10, 0x14, 0x01, 0x00, 0x01};
  auto settings = printer.Engine().Settings();
  settings.drawerCloseMs = 5000;
  printer.SetSettings(settings);
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x16});
  host.Send(pulse);
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x12});
  EXPECT_TRUE(printer.State().drawerOpen);
  clock.Advance(4999);
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x12});
  clock.Advance(1);
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x16});
  host.Send(pulse);
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x12});
  EXPECT_EQ(printer.Control("drawer close"), "ok\n");
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x16});
  EXPECT_EQ(printer.State().drawerPulses, 2);
  // A drawer still open at a restart closes after its time in the new run.
  host.Send(pulse);
  EXPECT_EQ(host.Ask(status, 1), Bytes{0x12});
  host.Line().Close();
  printer.Restart();
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  Host after(printer.DevicePath());
  EXPECT_EQ(after.Ask(status, 1), Bytes{0x12});
  clock.Advance(5000);
  EXPECT_EQ(after.Ask(status, 1), Bytes{0x16});
}

// Each fault kind, on a run of three status requests.
TEST_F(VprinterClockTest, FaultsSilenceReplaceAndDelayAnswers) {
  const Bytes status{0x10, 0x04, 0x01};
  struct Case {
    const char* command;
    Bytes answers;  // to three requests
  } cases[] = {
      {"fault silent-after 1", {0x16}},
      {"fault wrong-at 2 0x99", {0x16, 0x99, 0x16}},
      {"silent on", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    VirtualPrinter fresh;
    Host h(fresh.DevicePath());
    ASSERT_EQ(fresh.Control(c.command), "ok\n");
    for (int i = 0; i < 3; ++i) h.Send(status);
    Bytes got = h.Read(c.answers.size(), 3000);
    Bytes extra = h.Read(1, 100);
    got.insert(got.end(), extra.begin(), extra.end());
    EXPECT_EQ(got, c.answers);
  }
  // A delayed answer leaves only when the clock has moved on.
  ASSERT_EQ(printer.Control("fault delay 11000"), "ok\n");
  host.Send(status);
  EXPECT_EQ(host.Read(1, 200), Bytes{});
  clock.Advance(11000);
  EXPECT_EQ(host.Read(1), Bytes{0x16});
  // Programming that never ends.
  ASSERT_EQ(printer.Control("fault clear"), "ok\n");
  ASSERT_EQ(printer.Control("fault programming-forever on"), "ok\n");
  EXPECT_EQ(host.Ask(Entry(0xC7), 1), Bytes{0xAA});
  SendImage(Pattern(vprinter::kFontImageSize, 3));
  clock.Advance(3600 * 1000);
  EXPECT_EQ(host.Ask({0x1D, 0x49, 0x01}, 0, 100), Bytes{});
  EXPECT_TRUE(printer.Engine().Programming());
}

TEST(VprinterLink, DropsTheLinkAfterNBytes) {
  VirtualPrinterOptions options;
  options.faults.dropLinkAfterBytes = 5;
  VirtualPrinter printer(options);
  Host host(printer.DevicePath());
  host.Send(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  EXPECT_TRUE(Eventually([&] { return printer.LinkDropped(); }));
  EXPECT_EQ(printer.Captured(), (Bytes{'a', 'b', 'c', 'd', 'e'}));
  // The host sees the line hang up: writing fails or nothing is answered.
  const Bytes status{0x10, 0x04, 0x01};
  (void)host.Line().Write(status, 100);
  EXPECT_EQ(host.Read(1, 200), Bytes{});
}

// The compound font: one answer after the entry and one after every block of
// 256 bytes; the printer undoes the group permutation and stores the font.
TEST_F(VprinterSerialTest, CompoundFontIsAnsweredPerBlockAndStoredUnpermuted) {
  const int type = 3;
  const size_t n = vprinter::CompoundFontLength(type);
  const Bytes font = Pattern(n, 11);
  EXPECT_EQ(host.Ask({0x1C, 0xC9, 0x00, static_cast<uint8_t>(type)}, 1), Bytes{0xAA});
  size_t blocks = 0;
  for (size_t start = 0; start <= n; start += 256, ++blocks) {
    uint8_t plain[256] = {}, sent[256];
    std::copy(font.begin() + static_cast<long>(start), font.begin() + static_cast<long>(std::min(n, start + 256)), plain);
    for (size_t g = 0; g < 256; g += 16) {
      for (size_t k = 0; k < 16; ++k) sent[g + k] = plain[g + escpos::kCompoundGroupPermutation[k]];
    }
    host.Send(Bytes(sent, sent + 256));
    ASSERT_EQ(host.Read(1), Bytes{0xAA}) << "block " << blocks;
  }
  EXPECT_EQ(blocks, n / 256 + 1);
  EXPECT_EQ(host.Read(1, 50), Bytes{});
  auto state = printer.State();
  EXPECT_EQ(state.compoundFontType, type);
  EXPECT_EQ(state.compoundFont, font);
  // An unknown font type is refused with the other answer.
  EXPECT_EQ(host.Ask({0x1C, 0xC9, 0x00, 0x05}, 1), Bytes{0x55});
}

// Logos, cuts and the readable log: every command is logged with its
// parameters, data parts are consumed (the status request after them is
// still answered), plain text is shown as text.
TEST_F(VprinterSerialTest, LogsCommandsAndKeepsNvLogos) {
  Bytes logos{0x1C, 0x71, 0x02, 0x01, 0x00, 0x01, 0x00};
  const Bytes raster1 = Pattern(8, 1), raster2 = Pattern(32, 2);
  logos.insert(logos.end(), raster1.begin(), raster1.end());
  logos.insert(logos.end(), {0x02, 0x00, 0x02, 0x00});
  logos.insert(logos.end(), raster2.begin(), raster2.end());
  logos.insert(logos.end(), {0x00, 0x00, 0x00});
  struct Case {
    Bytes send;
    std::vector<std::string> lines;
  } cases[] = {
      {logos, {"FS q 2 images (8x8, 16x16)", "NUL x3"}},
      {{0x1C, 0x70, 0x02, 0x00, 0x1D, 0x56, 0x42, 0x00}, {"FS p 2 0 (print NV image 2)", "GS V 66 0 (feed and cut)"}},
      {{0x1C, 0x70, 0x07, 0x00}, {"FS p 7 0 (print NV image 7: no such image)"}},
      {{0x1B, 0x40, 'T', 'o', 't', 'a', 'l', ' ', '"', '5', '"', 0x0A},
       {"ESC @ (initialize printer)", "text \"Total \\\"5\\\"\"", "LF (print and line feed)"}},
      {{0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00, 0x10, 0x04, 0x01, 0x1D, 0x49, 0x01},
       {"DLE EOT 1 (transmit real-time status, inside GS v) -> 0x16",
        "GS v 0 0 2 0 3 0 (print raster image, 16 x 3 dots)"}},
      {{0x1D, 0x6B, 0x49, 0x04, 0x7B, 0x42, 'A', '1'}, {"GS k 73 4 (print barcode CODE128: \"{BA1\")"}},
      {{0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '0', '0', '0', '1'},
       {"GS ( H 6 0 48 48 48 48 48 49 (process-id response request, process id \"0001\") -> 0x37 -> 0x22 -> 0x30 "
        "-> 0x30 -> 0x30 -> 0x31 -> 0x00"}},
      {{0x1B, 0x21, 0x30, 0x1B, 0x61, 0x01, 0x1D, 0x21, 0x11},
       {"ESC ! 48 (select print mode: font A, double height, double width)", "ESC a 1 (centre)",
        "GS ! 17 (character size: width 2, height 2)"}},
  };
  for (const Case& c : cases) {
    const size_t before = printer.LogLines().size();
    host.Send(c.send);
    ASSERT_TRUE(printer.WaitForLog(c.lines.back())) << c.lines.back() << "\n" << ::testing::PrintToString(printer.LogLines());
    auto lines = printer.LogLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.lines);
  }
  EXPECT_EQ(host.Read(8), (Bytes{0x16, 0x37, 0x22, '0', '0', '0', '1', 0x00}));
  auto state = printer.State();
  ASSERT_EQ(state.logos.size(), 2u);
  EXPECT_EQ(state.logos[1].raster, raster2);
  EXPECT_EQ(state.printedLogos, (std::vector<int>{2, 7}));
  EXPECT_EQ(state.cuts, 1);
}

// The raster data of GS v 0 takes its bytes, a printer ID request among them;
// a status request in it is answered in real time all the same.
TEST_F(VprinterSerialTest, DataPartsAreNotTakenForCommands) {
  EXPECT_EQ(host.Ask({0x1D, 0x76, 0x30, 0x00, 0x06, 0x00, 0x01, 0x00, 0x1D, 0x49, 0x01, 0x10, 0x04, 0x01}, 1),
            Bytes{0x16});
  EXPECT_EQ(printer.Engine().AnswersSent(), 1u);
  printer.ClearCapture();
  EXPECT_EQ(host.Ask({0x1D, 0x49, 0x01}, 1), Bytes{0x20});
  EXPECT_EQ(printer.Captured(), (Bytes{0x1D, 0x49, 0x01}));
}

TEST(VprinterState, SurvivesARestart) {
  VirtualPrinter printer;
  {
    Host host(printer.DevicePath());
    host.Send(Entry(0xC6));
    for (uint8_t b : Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) host.Send({b});
    host.Send({0x1C, 0x71, 0x01, 0x01, 0x00, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
    host.Send({0x10, 0x14, 0x01, 0x00, 0x01});
    ASSERT_TRUE(printer.WaitForBytes(12 + 15 + 15 + 5));
  }
  const auto before = printer.State();
  ASSERT_EQ(before.settingsRecord.size(), 14u);
  printer.Restart();
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  const auto after = printer.State();
  EXPECT_EQ(after.settingsRecord, before.settingsRecord);
  EXPECT_EQ(after.flash3, (Bytes{1, 2}));
  ASSERT_EQ(after.logos.size(), 1u);
  EXPECT_EQ(after.logos[0].raster, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(after.drawerOpen);
  Host host(printer.DevicePath());
  EXPECT_EQ(host.Ask({0x10, 0x04, 0x01}, 1), Bytes{0x12}) << "the drawer is still open";
}

// COM1 of the COM port map reaches the printer, through the environment or a ports file.
TEST(VprinterComMap, PortNameLeadsToThePrinter) {
  for (bool portsFile : {false, true}) {
    SCOPED_TRACE(portsFile ? "ports file" : "environment");
    VirtualPrinterOptions options;
    options.comPort = 3;
    options.usePortsFile = portsFile;
    VirtualPrinter printer(options);
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    auto device = ComPortDevice(printer.PortName());
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(*device, printer.DevicePath());
    Host host(*device);
    EXPECT_EQ(host.Ask({0x1D, 0x49, 0x01}, 1), Bytes{0x20});
  }
}

// A printer paced at 9600 baud on a manual clock: the line delivers exactly
// one byte per ten bit times of the clock, counted from the start of a run of
// bytes, and answers at the same rate.
class VprinterPacedTest : public ::testing::Test {
 protected:
  static VirtualPrinterOptions Paced() {
    VirtualPrinterOptions options;
    options.baud = 9600;  // 1041.67 us a byte
    return options;
  }
  // Sends and waits until the printer has seen the bytes: their run on the line starts now.
  void Send(const Bytes& bytes) {
    host.Send(bytes);
    ASSERT_TRUE(Eventually([&] { return printer.Receiving(); }));
  }
  // Waits (real time, bounded) until the printer has exactly n bytes and stays there.
  bool HasExactly(size_t n) {
    if (!printer.WaitForBytes(n)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return printer.CapturedCount() == n;
  }
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  VirtualPrinter printer{Paced()};
  Host host{printer.DevicePath()};
};

TEST_F(VprinterPacedTest, TakesBytesAtTheLineRateAndAnswersAtIt) {
  const Bytes text(192, 'x');  // 200 ms of line time
  Send(text);
  EXPECT_TRUE(HasExactly(0)) << "nothing before the clock moves";
  clock.Advance(100);
  EXPECT_TRUE(HasExactly(96)) << printer.CapturedCount();
  clock.Advance(99);
  EXPECT_TRUE(HasExactly(191)) << printer.CapturedCount();
  clock.Advance(1);
  EXPECT_TRUE(HasExactly(192)) << printer.CapturedCount();
  EXPECT_EQ(printer.Captured(), text);
  // A request after the line was idle: three byte times in, one out.
  ASSERT_TRUE(Eventually([&] { return !printer.Receiving(); }));
  Send({0x10, 0x04, 0x01});
  clock.Advance(3);
  EXPECT_TRUE(HasExactly(194));
  clock.Advance(1);
  ASSERT_TRUE(printer.WaitForBytes(195));
  EXPECT_EQ(host.Read(1, 50), Bytes{}) << "the answer is still on the line";
  clock.Advance(2);
  EXPECT_EQ(host.Read(1), Bytes{0x16});
}

// The reproducer of a truncated raster header: 8 bytes of GS v 0, then
// silence. After the bound the printer drops the command, and a status
// request is answered one byte time after it is in.
TEST_F(VprinterPacedTest, TruncatedHeaderThenSilenceThenStatusRequest) {
  Send({0x1D, 0x76, 0x30, 0x00, 0x30, 0x00, 0x64, 0x00});
  clock.Advance(9);
  ASSERT_TRUE(HasExactly(8));
  // The printer has found its line empty: the silence runs from now.
  ASSERT_TRUE(Eventually([&] { return printer.Engine().MsUntilNextEvent() == vprinter::kStalledCommandMs; }));
  clock.Advance(vprinter::kStalledCommandMs - 1);
  EXPECT_FALSE(printer.WaitForLog("dropped", 50));
  clock.Advance(1);
  ASSERT_TRUE(printer.WaitForLog("GS v 0 (print raster image) dropped: 8 of 4808 bytes came, then 1000 ms without a byte"));
  Send({0x10, 0x04, 0x01});
  clock.Advance(4);  // 3.125 ms of line time
  ASSERT_TRUE(printer.WaitForBytes(11));
  EXPECT_EQ(host.Read(1, 50), Bytes{});
  clock.Advance(2);  // one byte time back, rounded up to the clock's milliseconds
  EXPECT_EQ(host.Read(1), Bytes{0x16});
}

// After a close the printer takes the bytes written before it at the line's
// rate; once it has the last of them the line is idle, so the next program's
// bytes start a run of their own, and answers due while nobody has the port
// open are lost (a pseudo-terminal would keep them for the next opener).
TEST(VprinterPacedLine, AProgramAfterACloseGetsALineOfItsOwn) {
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  VirtualPrinterOptions options;
  options.baud = 9600;  // 1041.67 us a byte
  VirtualPrinter printer{options};
  {
    Host first(printer.DevicePath());
    first.Send({0x10, 0x04, 0x01});
    ASSERT_TRUE(Eventually([&] { return printer.Receiving(); }));
  }
  ASSERT_TRUE(Eventually([&] { return !printer.PortOpen(); }));
  clock.Advance(4);  // 3.125 ms: the request is in, its answer due 1.04 ms later
  ASSERT_TRUE(printer.WaitForBytes(3));
  ASSERT_TRUE(Eventually([&] { return !printer.Receiving(); })) << "the line is idle once the last byte is taken";
  clock.Advance(2);  // the answer's time on the line is over
  ASSERT_TRUE(printer.Settle(2000));

  Host second(printer.DevicePath());
  second.Send({0x1D, 0x49, 0x01});  // GS I 1: answered 0x20
  ASSERT_TRUE(Eventually([&] { return printer.Receiving(); }));
  clock.Advance(3);
  ASSERT_TRUE(printer.WaitForBytes(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(printer.CapturedCount(), 5u) << "a run from its own start: its third byte is in at 3.125 ms";
  clock.Advance(1);
  ASSERT_TRUE(printer.WaitForBytes(6));
  clock.Advance(2);
  EXPECT_EQ(second.Read(1), Bytes{0x20}) << "the first program's answer never reaches the second";
  EXPECT_EQ(second.Read(1, 30), Bytes{});
}

// Bytes written just before the port is closed are still on the line: the
// printer takes them as the rest of their command before it resets its parser.
TEST(VprinterLink, ClosingThePortTakesWhatWasWrittenBeforeResetting) {
  VirtualPrinter printer;
  test::ExpectACloseDropsTheCommandItCutShort(printer, [&] { return std::make_unique<Host>(printer.DevicePath()); });
}

}  // namespace
}  // namespace tovek
