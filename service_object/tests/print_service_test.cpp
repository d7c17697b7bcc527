// The print methods and the cash drawer exports through the real module: the
// cut sequence closing the shared serial port until PrintNormal opens it, the
// delivery rule of the print methods, the device's code page, and kick /
// WaitDrawer on a serial and a parallel printer whose drawer the virtual
// printer opens and closes on a test clock, and a serial printer whose line
// stopped taking bytes.
#include <dlfcn.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/opos/opos_constants.h"
#include "platform/registry/reg_key.h"
#include "platform/testing/eventually.h"
#include "platform/time/tick.h"
#include "service_object/print/escape_sequences.h"
#include "service_object/tests/so_harness.h"
#include "simulator/fixture/virtual_printer.h"

namespace sotest {
namespace {

using tovek::ArgBstr;
using tovek::ArgI4;
using tovek::Bstr;

constexpr const char* kStart = "1B 3D 01 10 05 02 1B 21 00 1D 4C 00 00";
constexpr const char* kReset = "1D 21 00 1B 47 00 1B 2D 00 1D 42 00";

class PrintServiceTest : public ServiceObjectFixture {
 protected:
  LONG Print(ServiceObject& so, DISPID method, const std::u16string& text) {
    Bstr data(text);
    if (method == DISPID_PrintTwoNormal) {
      Bstr other(u"the second text is not printed");
      return so.Call(method, {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get()), ArgBstr(other.get())});
    }
    return so.Call(method, {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get())});
  }

  void SetValue(const std::string& device, const char* name, const std::string& value) {
    tovek::RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + device, KEY_WRITE),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
  }
};

// The tests on a serial port, on a pseudo-terminal and over TCP.
class SerialPrintServiceTest : public PrintServiceTest, public ::testing::WithParamInterface<tovek::test::PrinterLine> {};
INSTANTIATE_TEST_SUITE_P(Lines, SerialPrintServiceTest, tovek::test::AllPrinterLines(),
                         tovek::test::PrinterLineTestName);

TEST_P(SerialPrintServiceTest, ACutClosesTheSerialPortUntilPrintNormalOpensItAgain) {
  ComPrinter& printer = ServedPrinter(2, GetParam());
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM2", std::nullopt, "19200"));
  EXPECT_EQ(Print(so, DISPID_PrintNormal, u"a\x1b|50Pb"), OPOS_SUCCESS);
  // What follows the cut in the same text, and every method until the next
  // PrintNormal, is dropped while the port is closed: no time-out is reported.
  EXPECT_EQ(Hex(printer.Take()), std::string(kStart) + " 61 1D 56 42 32");
  EXPECT_EQ(so.Call(DISPID_CutPaper, {ArgI4(100)}), OPOS_SUCCESS);
  EXPECT_EQ(Print(so, DISPID_PrintImmediate, u"x"), OPOS_SUCCESS);
  EXPECT_EQ(so.Call(DISPID_TransactionPrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_TP_NORMAL)}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), "");
  EXPECT_EQ(Print(so, DISPID_PrintNormal, u"c"), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), std::string(kStart) + " 63 " + kReset);
  // A full cut feeds to the cutter and leaves the port open.
  so.SetNumber(PIDX_DeviceEnabled, 1);  // RecLinesToPaperCut 0
  EXPECT_EQ(Print(so, DISPID_PrintImmediate, u"\x1b|90fP"), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), std::string("1B 3D 01 10 05 02 1B 64 00 1D 56 42 5A ") + kReset);
}

TEST_F(PrintServiceTest, PrintMethodsReportATimeOutWhenTheParallelPrinterStaysBusy) {
  tovek::test::VirtualParallelPrinter lpt2(2);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "LPT2", std::nullopt, std::nullopt));
  lpt2.SetSwitchedOff(true);
  const uint64_t before = clock.NowMs();
  EXPECT_EQ(Print(so, DISPID_PrintNormal, std::u16string(4000, u'x')), OPOS_E_TIMEOUT);
  EXPECT_LE(clock.NowMs() - before, 2100u);  // one bound for the whole receipt
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);
  EXPECT_EQ(so.Call(DISPID_CutPaper, {ArgI4(90)}), OPOS_E_TIMEOUT);
  // Nothing written, nothing lost: the slip methods report success.
  EXPECT_EQ(so.Call(DISPID_BeginInsertion, {ArgI4(0)}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  // ValidateData has no result parameter: silent.
  Bstr sequence(u"\x1b|bC");
  EXPECT_EQ(tovek::InvokeById(so.so(), DISPID_ValidateData, DISPATCH_METHOD,
                              {ArgI4(PTR_S_RECEIPT), ArgBstr(sequence.get())}),
            S_OK);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  lpt2.SetSwitchedOff(false);
  EXPECT_EQ(Print(so, DISPID_PrintTwoNormal, u"ok"), OPOS_SUCCESS);
  EXPECT_EQ(Hex(lpt2.Captured()), std::string("1B 3D 01 6F 6B ") + kReset);
}

// A serial printer that stops taking bytes, its line full: a call waits one
// bound (1000 ms) for the first of its bytes that is not taken, drops the
// rest at once and reports OPOS_E_TIMEOUT, however many bytes it has; each
// call tries the line again. Once the printer reads again, the next call
// prints.
TEST_P(SerialPrintServiceTest, ACallToALineThatStoppedCostsOneBoundAndTheNextAfterItPrints) {
  ComPrinter& printer = ServedPrinter(2, GetParam());
  printer.KeepConnectionBuffersSmall();  // over TCP, the listener's
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM2", std::nullopt, "19200"));
  if (printer.OnTcp()) {
    ASSERT_GE(printer.KeepConnectionBuffersSmall(), 2);
  }
  printer.HoldIntake(true);
  // Calls until one waits the bound: two bytes each on a pseudo-terminal,
  // whole segments over TCP (where a queue of small ones shrinks as it
  // waits). A line settles and may find more room: rounds until one is full
  // at its first call. Over TCP a round waits until the connection stands
  // still: a delayed acknowledgement, or a probe that sends into a window
  // too small for the queued bytes, makes room in real time, which a
  // moment's pause may not cover.
  const auto fill = [&] {
    const uint64_t before = clock.NowMs();
    if (printer.OnTcp()) {
      Print(so, DISPID_PrintNormal, std::u16string(3000, u'f'));
    } else {
      so.SetNumber(PIDXPtr_CharacterSet, 437);
    }
    return clock.NowMs() - before >= 1000;
  };
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 20) << "the line keeps finding room";
    int calls = 0;
    for (; !fill(); ++calls) ASSERT_LT(calls, 1 << 20) << "the line never filled";
    if (round > 0 && calls == 0) break;
    if (printer.OnTcp()) {
      ASSERT_TRUE(tovek::test::Eventually([&] { return printer.ConnectionStandsStill(); }, 10000))
          << "the connection keeps moving bytes";
    } else {
      usleep(20000);
    }
  }
  struct Call {
    const char* name;
    uint32_t waitsMs;  // its own
    std::function<LONG()> call;
  };
  const Call calls[] = {
      {"PrintNormal of 10 characters", 0, [&] { return Print(so, DISPID_PrintNormal, u"0123456789"); }},
      {"PrintNormal of 30 characters", 0, [&] { return Print(so, DISPID_PrintNormal, std::u16string(30, u'x')); }},
      {"ClaimDevice", 1000, [&] { return so.Call(DISPID_ClaimDevice, {ArgI4(0)}); }},
      {"PrintNormal of 3,000 characters", 0, [&] { return Print(so, DISPID_PrintNormal, std::u16string(3000, u'x')); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    const uint64_t before = clock.NowMs();
    EXPECT_EQ(c.call(), OPOS_E_TIMEOUT);
    const uint64_t spent = clock.NowMs() - before;
    EXPECT_GE(spent, 1000u + c.waitsMs) << "the line is tried again";
    ASSERT_LE(spent, 1000u + c.waitsMs + 10u) << "one bound and the call's own waits";
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);
  }

  // The printer reads again: what the line took arrives, then the next call.
  printer.HoldIntake(false);
  printer.Take();
  EXPECT_EQ(Print(so, DISPID_PrintNormal, u"ok"), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  const std::string printed = Hex(printer.Take());
  EXPECT_TRUE(printed.ends_with(std::string(kStart) + " 6F 6B " + kReset)) << printed;
}

// Over TCP the print methods' bytes, written one at a time, arrive in whole
// segments: a receipt of some 20 KB, then a short text after it.
using NetworkPrintServiceTest = PrintServiceTest;

TEST_F(NetworkPrintServiceTest, PrintsLeaveInWholeSegmentsInOrder) {
  ComPrinter& printer = ServedPrinter(2, tovek::test::PrinterLine::Tcp);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM2", std::nullopt, "19200"));
  std::string receipt;
  for (int line = 0; line < 500; ++line) receipt += "item " + std::string(30, static_cast<char>('a' + line % 26)) + " 1.00\n";
  printer.Take();
  for (const std::string& text : {receipt, std::string("thanks\n")}) {
    SCOPED_TRACE(text.size());
    const uint64_t before = printer.LineReads();
    EXPECT_EQ(Print(so, DISPID_PrintNormal, std::u16string(text.begin(), text.end())), OPOS_SUCCESS);
    const std::vector<uint8_t> bytes = printer.Take();
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(text), std::string::npos);
    EXPECT_LE(printer.LineReads() - before, tovek::test::SegmentBound(bytes.size(), 0));
  }
}

TEST_P(SerialPrintServiceTest, TheDeviceCodePageConvertsPrintText) {
  ComPrinter& printer = ServedPrinter(1, GetParam());
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "9600"));
  so.SetNumber(PIDXPtr_MapMode, PTR_MM_METRIC);  // no map-mode commands
  EXPECT_EQ(Print(so, DISPID_PrintTwoNormal, u"\u00e9\u20ac"), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), std::string("1B 3D 01 E9 ") + kReset);  // the euro ends the text

  SetValue("KX510", "CodePage", "CP437");
  ASSERT_EQ(so.Open("KX510", &control), OPOS_SUCCESS);
  EXPECT_EQ(Print(so, DISPID_PrintTwoNormal, u"\u00e9\u00c4"), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), std::string("1B 3D 01 82 8E ") + kReset);

  SetValue("KX510", "CodePage", "NO-SUCH");
  ASSERT_EQ(so.Open("KX510", &control), OPOS_SUCCESS);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_NE(messages.boxes[0].text.find("\"NO-SUCH\""), std::string::npos) << messages.boxes[0].text;
  EXPECT_EQ(Print(so, DISPID_PrintTwoNormal, u"\u00e9"), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), std::string("1B 3D 01 E9 ") + kReset);
}

// The virtual printer knows every command the print methods send: its log
// names each one, and its print state follows them.
TEST_P(SerialPrintServiceTest, TheVirtualPrinterFollowsEveryCommandThePrintMethodsSend) {
  ComPrinter& printer = ServedPrinter(3, GetParam());
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM3", std::nullopt, "19200"));
  so.SetNumber(PIDX_DeviceEnabled, 1);
  struct Step {
    std::u16string text;  // PrintImmediate (its style reset does not touch these)
    std::function<bool(const tovek::vprinter::PrintState&)> holds;
    const char* what;
  };
  using PS = tovek::vprinter::PrintState;
  const Step steps[] = {
      {u"\x1b|cA", [](const PS& p) { return p.justification == 1; }, "centre"},
      {u"\x1b|rA", [](const PS& p) { return p.justification == 2; }, "right"},
      {u"\x1b|fT", [](const PS& p) { return p.font == 1; }, "font B"},
      {u"\x1b|N", [](const PS& p) { return p.justification == 0 && p.font == 0; }, "normal"},
      {u"\x1b|500uF", [](const PS&) { return true; }, "feed units"},
      {u"\x1b|3lF", [](const PS&) { return true; }, "feed lines"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Print(so, DISPID_PrintImmediate, step.text), OPOS_SUCCESS);
    printer.Take();
    EXPECT_TRUE(step.holds(printer.State().print)) << step.what;
  }
  // Attributes a text method resets at its end: checked through ValidateData.
  struct Attribute {
    const char16_t* sequence;
    std::function<bool(const PS&)> holds;
    const char* what;
  };
  const Attribute attributes[] = {
      {u"\x1b|bC", [](const PS& p) { return p.doubleStrike; }, "double-strike"},
      {u"\x1b|2uC", [](const PS& p) { return p.underline == 2; }, "underline 2"},
      {u"\x1b|rvC", [](const PS& p) { return p.reverse; }, "reverse"},
      {u"\x1b|2hC", [](const PS& p) { return p.widthScale == 2; }, "width 2"},
      {u"\x1b|3vC", [](const PS& p) { return p.heightScale == 3; }, "height 3"},
      {u"\x1b|4C", [](const PS& p) { return p.widthScale == 2 && p.heightScale == 2; }, "double both"},
  };
  for (const Attribute& a : attributes) {
    Bstr data(a.sequence);
    ASSERT_EQ(tovek::InvokeById(so.so(), DISPID_ValidateData, DISPATCH_METHOD,
                                {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get())}),
              S_OK);
    printer.Take();
    EXPECT_TRUE(a.holds(printer.State().print)) << a.what;
  }
  EXPECT_EQ(Print(so, DISPID_PrintNormal, u"x"), OPOS_SUCCESS);  // the style reset
  printer.Take();
  PS after = printer.State().print;
  EXPECT_FALSE(after.doubleStrike);
  EXPECT_EQ(after.underline, 0);
  EXPECT_FALSE(after.reverse);
  EXPECT_EQ(after.widthScale, 1);

  EXPECT_EQ(so.Call(DISPID_RotatePrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_RP_LEFT90)}), OPOS_SUCCESS);
  printer.Take();
  EXPECT_TRUE(printer.State().print.rotated90);
  EXPECT_EQ(so.Call(DISPID_TransactionPrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_TP_TRANSACTION)}), OPOS_SUCCESS);
  EXPECT_EQ(so.Call(DISPID_TransactionPrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_TP_NORMAL)}), OPOS_SUCCESS);
  printer.Take();
  EXPECT_EQ(printer.State().print.lineSpacing, 60);
  EXPECT_EQ(so.Call(DISPID_CutPaper, {ArgI4(90)}), OPOS_SUCCESS);
  EXPECT_EQ(so.Call(DISPID_CutPaper, {ArgI4(100)}), OPOS_SUCCESS);
  so.SetNumber(PIDXPtr_CharacterSet, PTR_CCS_KANJI);
  printer.Take();
  EXPECT_TRUE(printer.State().print.kanji);
  EXPECT_GE(printer.State().cuts, 2);

  // Every row of both translation tables sends commands the printer knows.
  std::vector<std::string> sequences;
  for (const tovek::so::ExactRule& rule : tovek::so::kExactRules) sequences.push_back(std::string(rule.sequence));
  for (const tovek::so::SuffixRule& rule : tovek::so::kSuffixRules) sequences.push_back("|2" + std::string(rule.code));
  sequences.insert(sequences.end(), {"|P", "|90fP"});
  for (const std::string& sequence : sequences) {
    Bstr data(u"\x1b" + std::u16string(sequence.begin(), sequence.end()));
    ASSERT_EQ(tovek::InvokeById(so.so(), DISPID_ValidateData, DISPATCH_METHOD,
                                {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get())}),
              S_OK);
    EXPECT_FALSE(printer.Take().empty()) << sequence;
  }

  bool sawDoubleStrike = false, sawCut = false;
  for (const std::string& line : printer.LogLines()) {
    EXPECT_EQ(line.find("unknown command"), std::string::npos) << line;
    sawDoubleStrike = sawDoubleStrike || line.find("ESC G 1 (double-strike on)") != std::string::npos;
    sawCut = sawCut || line.find("GS V 66 90") != std::string::npos;
  }
  EXPECT_TRUE(sawDoubleStrike);
  EXPECT_TRUE(sawCut);
}

// ---- Cash drawer exports ---------------------------------------------------------------

// The exports of the module the service object came from.
struct Drawer {
  Drawer() {
    handle = dlopen((std::string(std::getenv("TOVEK_LIB")) + "/libTOVEKPTR.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return;
    kick = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "kick"));
    waitDrawer = reinterpret_cast<int (*)(int, int, int, int)>(dlsym(handle, "WaitDrawer"));
  }
  ~Drawer() {
    if (handle != nullptr) dlclose(handle);
  }
  void* handle = nullptr;
  int (*kick)(int, int) = nullptr;
  int (*waitDrawer)(int, int, int, int) = nullptr;
};

struct Beeps {
  Beeps() {
    previous = tovek::SetBeepSink([this](uint32_t frequency, uint32_t duration) {
      tones.push_back({frequency, duration});
    });
  }
  ~Beeps() { tovek::SetBeepSink(previous); }
  std::vector<std::pair<uint32_t, uint32_t>> tones;
  tovek::BeepSink previous;
};

TEST_P(SerialPrintServiceTest, KickPulsesTheDrawerAndClosesTheSerialPort) {
  ComPrinter& com1 = ServedPrinter(1, GetParam());
  ComPrinter& com3 = ServedPrinter(3, GetParam());
  ServiceObject so;  // no OpenService: PortName is empty, the given port is used
  ASSERT_TRUE(so.ok());
  Drawer drawer;
  ASSERT_TRUE(drawer.kick && drawer.waitDrawer) << dlerror();
  EXPECT_EQ(drawer.kick(3, 9600), 1);
  EXPECT_EQ(Hex(com3.Take()), "10 14 01 00 01");
  EXPECT_TRUE(com3.State().drawerOpen);
  EXPECT_FALSE(com3.PortOpen());

  // With the shared port open on COM1, the pulse goes there whatever is asked.
  ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "9600"));
  EXPECT_EQ(drawer.kick(3, 115200), 1);
  EXPECT_EQ(Hex(com1.Take()), "10 14 01 00 01");
  EXPECT_EQ(Hex(com3.Take()), "");
  // Closed for all afterwards: the service object's output is dropped.
  so.SetNumber(PIDXPtr_CharacterSet, 437);
  EXPECT_EQ(Hex(com1.Take()), "");
}

TEST_P(SerialPrintServiceTest, WaitDrawerOnASerialPortReturnsOnceTheOpenDrawerCloses) {
  ComPrinter& printer = ServedPrinter(2, GetParam());
  tovek::vprinter::PrinterSettings settings = printer.Engine().Settings();
  settings.drawerCloseMs = 3500;  // on the test clock
  printer.SetSettings(settings);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, std::nullopt, "2", "19200"));
  Drawer drawer;
  ASSERT_TRUE(drawer.kick && drawer.waitDrawer);
  Beeps beeps;
  EXPECT_EQ(drawer.kick(2, 19200), 1);
  EXPECT_EQ(Hex(printer.Take()), "10 14 01 00 01");
  EXPECT_TRUE(printer.State().drawerOpen);
  // WaitDrawer reads at once after each request: the answer must not be back
  // before it waits.
  clock.ServeAtSleeps(&printer);
  const uint64_t before = clock.NowMs();
  EXPECT_EQ(drawer.waitDrawer(200, 880, 100, 100), 0x16);
  EXPECT_FALSE(printer.State().drawerOpen);
  // Each request is answered during the wait after it; a cycle with the
  // drawer open beeps once.
  EXPECT_EQ(beeps.tones, (std::vector<std::pair<uint32_t, uint32_t>>(2, {880, 100})));
  EXPECT_GE(clock.NowMs() - before, 3500u);
  EXPECT_TRUE(printer.PortOpen());  // WaitDrawer leaves the port open
}

// A printer whose answers are back before WaitDrawer reads (faster than a line
// carries the bytes, or the program held up between its request and its
// read): each round's first read finds the answer to its own request, so the
// drawer's closing shows first at the start of a round. The test is the
// printer on a pseudo-terminal: at the wait that ends a round it sends the
// status that the next round's request finds, open in rounds 2 and 3.
TEST_F(PrintServiceTest, WaitDrawerSeesTheCloseFromAPrinterThatAnswersAtOnce) {
  int printerFd = -1, lineFd = -1;
  char name[256];
  ASSERT_EQ(openpty(&printerFd, &lineFd, name, nullptr, nullptr), 0) << std::strerror(errno);
  termios tio{};
  ASSERT_EQ(tcgetattr(lineFd, &tio), 0);
  cfmakeraw(&tio);
  ASSERT_EQ(tcsetattr(lineFd, TCSANOW, &tio), 0);
  setenv("TOVEK_COM2", name, 1);
  std::string received;
  auto takeRequests = [&] {
    for (;;) {
      pollfd p{printerFd, POLLIN, 0};
      char chunk[64];
      if (poll(&p, 1, 0) <= 0) return;
      const ssize_t n = ::read(printerFd, chunk, sizeof chunk);
      if (n <= 0) return;
      received.append(chunk, static_cast<size_t>(n));
    }
  };
  {
    ServiceObject so;
    ASSERT_TRUE(OpenKX510(so, std::nullopt, "2", "19200"));
    Drawer drawer;
    ASSERT_TRUE(drawer.waitDrawer);
    takeRequests();
    received.clear();  // what opening the service object wrote
    Beeps beeps;
    int round = 1;
    clock.AtEachSleep([&](uint32_t sleptMs) {
      takeRequests();
      if (sleptMs != 1000) return;
      // A drawer never seen closed ends the call (the export gives 0).
      if (++round > 8) throw std::runtime_error("WaitDrawer polls on with the drawer closed");
      const uint8_t status = round == 2 || round == 3 ? 0x12 : 0x16;
      ASSERT_EQ(::write(printerFd, &status, 1), 1);
    });
    EXPECT_EQ(drawer.waitDrawer(200, 880, 100, 100), 0x16);
    clock.AtEachSleep(nullptr);
    // Returned at the first read of round 4, which found the drawer closed;
    // the rounds with the drawer open beeped once each.
    EXPECT_EQ(round, 4);
    EXPECT_EQ(beeps.tones, (std::vector<std::pair<uint32_t, uint32_t>>(2, {880, 100})));
    takeRequests();
    EXPECT_EQ(Hex(received), "10 04 01 10 04 01 10 04 01 10 04 01");
  }
  ::close(lineFd);
  ::close(printerFd);
}

TEST_F(PrintServiceTest, WaitDrawerOnAParallelPortReadsTheStatusEachCycle) {
  for (int lpt : {1, 2}) {
    SCOPED_TRACE("LPT" + std::to_string(lpt));
    tovek::test::VirtualParallelPrinter printer(lpt);
    const std::string name = "LPT" + std::to_string(lpt);
    ServiceObject so;
    ASSERT_TRUE(OpenKX510(so, name, std::nullopt, std::nullopt));
    Drawer drawer;
    ASSERT_TRUE(drawer.kick && drawer.waitDrawer);
    EXPECT_EQ(drawer.kick(1, 9600), 1);
    EXPECT_EQ(Hex(printer.Captured()), "10 14 01 00 01");
    ASSERT_TRUE(printer.State().drawerOpen);

    // Open throughout three cycles, closed within the delay of the fourth.
    tovek::vprinter::PrinterSettings settings = printer.Engine().Settings();
    settings.drawerCloseMs = 3 * (500 + 100 + 200 + 1000) + 250;
    printer.Engine().SetSettings(settings);
    printer.SetDrawerOpen(true);  // the timer counts from now
    Beeps beeps;
    const uint64_t before = clock.NowMs();
    EXPECT_EQ(drawer.waitDrawer(500, 440, 100, 200), 0x16);
    EXPECT_EQ(beeps.tones.size(), 3u);
    EXPECT_EQ(clock.NowMs() - before, 3u * (500 + 100 + 200 + 1000) + 500u);
  }
}

}  // namespace
}  // namespace sotest
