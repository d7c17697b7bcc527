// The print methods, the cash drawer and the interactive CheckHealth end to
// end: opos-shell runs the commands on the control object, the service object
// prints on COM2, and the virtual printer's capture holds the exact bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "opos_control/tests/e2e_support.h"
#include "platform/base/raw_file.h"
#include "platform/testing/hex.h"
#include "simulator/fixture/virtual_printer.h"

namespace {

using opos_test::Lines;
using opos_test::ProgramRun;
using opos_test::RunTool;

constexpr int kComPort = 2;
const std::string kClockScale = "TOVEK_CLOCK_SCALE=4";

using tovek::test::Hex;

const std::string kStart = "1B 3D 01 10 05 02";  // ESC = 1, DLE ENQ 2
const std::string kFontA = "1B 21 00 1D 4C 00 00";
const std::string kReset = "1D 21 00 1B 47 00 1B 2D 00 1D 42 00";

class OposShellPrintTest : public ::testing::Test {
 protected:
  explicit OposShellPrintTest(tovek::test::PrinterLine line = tovek::test::PrinterLine::Pty)
      : printer{tovek::test::VirtualPrinterOptions::OnComPort(kComPort, line)} {}
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    registry = folder.File("registry.reg");
    ASSERT_NO_FATAL_FAILURE(opos_test::PrepareRegistry(registry, kComPort));
  }

  // Runs "Open KX510", the commands and "Close"; the bytes between the two.
  std::string Printed(const std::vector<std::string>& commands, ProgramRun* run = nullptr) {
    std::vector<std::string> args = {"--registry", registry, "-e", "Open KX510"};
    for (const std::string& c : commands) {
      args.push_back("-e");
      args.push_back(c);
    }
    args.push_back("-e");
    args.push_back("Close");
    ProgramRun result = RunTool("opos-shell", args, "", {kClockScale});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    if (run != nullptr) *run = result;
    EXPECT_TRUE(printer.Settle());  // the program has ended: every byte it wrote is on the line
    std::string bytes = Hex(printer.Captured());
    printer.ClearCapture();
    // Without Close's ESC @ at the end.
    const std::string close = "1B 40";
    if (bytes.size() >= close.size() && bytes.compare(bytes.size() - close.size(), close.size(), close) == 0) {
      bytes.resize(bytes.size() - close.size());
      if (!bytes.empty()) bytes.pop_back();  // the blank before it
    }
    return bytes;
  }

  tovek::test::TempFolder folder;
  tovek::test::VirtualPrinter printer;
  std::string registry;
};

struct MethodCase {
  const char* name;
  std::vector<std::string> commands;
  std::string bytes;
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

// Each method on a pseudo-terminal and over TCP (names ending in _tcp).
class OposShellMethodTest : public OposShellPrintTest,
                            public ::testing::WithParamInterface<std::tuple<MethodCase, tovek::test::PrinterLine>> {
 protected:
  OposShellMethodTest() : OposShellPrintTest(std::get<1>(GetParam())) {}
};

TEST_P(OposShellMethodTest, SendsTheBytesOfTheMethod) {
  const MethodCase& c = std::get<0>(GetParam());
  EXPECT_EQ(Printed(c.commands), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, OposShellMethodTest,
    ::testing::Combine(::testing::Values(
        MethodCase{"PrintNormalEmpty", {"PrintNormal 2 \"\""}, kStart + " " + kFontA + " " + kReset},
        MethodCase{"PrintNormalTwips",
                   {"set MapMode 2", "PrintNormal 2 \"Change\\n\""},
                   kStart + " 1B 21 01 1D 4C 00 00 43 68 61 6E 67 65 0A " + kReset},
        MethodCase{"PrintNormalEscapes",
                   {"PrintNormal 2 \"\\x1b|cA\\x1b|bCSum\\x1b|N\\n\""},
                   kStart + " " + kFontA +
                       " 1B 61 01 1B 47 01 53 75 6D 1B 61 00 1D 21 00 1B 47 00 1B 2D 00 1D 42 00 1B 21 00 0A " +
                       kReset},
        MethodCase{"PrintNormalHexPairs",
                   {"set BinaryConversion 1", "PrintNormal 2 \"41420A43\""},
                   kStart + " " + kFontA + " 41 42 0A 43 " + kReset},
        MethodCase{"PrintImmediate", {"PrintImmediate 2 \"Hi\""}, kStart + " 48 69 " + kReset},
        MethodCase{"PrintTwoNormal", {"PrintTwoNormal 2 \"A\" \"B\""}, "1B 3D 01 41 " + kReset},
        MethodCase{"TransactionPrintTransaction",
                   {"TransactionPrint 2 11"},
                   "1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00 1B 33 3C 1D 62 01"},
        MethodCase{"TransactionPrintNormal",
                   {"TransactionPrint 2 12"},
                   "1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00 1D 28 48 06 00 30 30 30 30 30 31"},
        MethodCase{"CutPaper", {"CutPaper 100", "CutPaper 90", "CutPaper 356"}, "1B 69 1D 56 42 5A 1D 56 42 64"},
        MethodCase{"RotatePrint", {"RotatePrint 2 0x0102", "RotatePrint 2 0x0101"}, "1B 56 01 1B 56 00"},
        MethodCase{"ValidateData", {"ValidateData 2 \"\\x1b|2uC\"", "ValidateData 2 \"\\x1b|lA\""}, "1B 2D 02"},
        MethodCase{"SlipMethodsAndSetLogoSendNothing",
                   {"MarkFeed 1", "BeginInsertion 0", "EndInsertion", "BeginRemoval 0", "EndRemoval",
                    "ChangePrintSide 1", "SetLogo 1 \"logo\""},
                   ""},
        // The cut closes COM2: what follows is dropped until PrintNormal
        // opens the port again.
        MethodCase{"CutClosesThePortUntilPrintNormal",
                   {"PrintNormal 2 \"a\\x1b|50Pb\"", "CutPaper 100", "PrintNormal 2 \"c\""},
                   kStart + " " + kFontA + " 61 1D 56 42 32 " + kStart + " " + kFontA + " 63 " + kReset}),
                       tovek::test::AllPrinterLines()),
    [](const auto& info) {
      const bool tcp = std::get<1>(info.param) == tovek::test::PrinterLine::Tcp;
      return std::string(std::get<0>(info.param).name) + (tcp ? "_tcp" : "");
    });

TEST_F(OposShellPrintTest, TheResultsOfThePrintMethods) {
  ProgramRun run;
  Printed({"PrintNormal 2 \"x\"", "ValidateData 2 \"\\x1b|bC\"", "CutPaper 90"}, &run);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"Open -> 0 (ResultCode 0)", "PrintNormal -> 0 (ResultCode 0)",
                                                      "ValidateData -> 0 (ResultCode 0)", "CutPaper -> 0 (ResultCode 0)",
                                                      "Close -> 0 (ResultCode 0)"}));
}

TEST_F(OposShellPrintTest, KickPulsesTheDrawerOnTheOpenPort) {
  ProgramRun run;
  // The device's port is open (COM2, 19200): the pulse goes there, then the
  // port is closed, so a cut is dropped until PrintNormal opens it again.
  const std::string bytes = Printed({"kick 3 9600", "CutPaper 100", "PrintNormal 2 \"\""}, &run);
  EXPECT_EQ(bytes, "10 14 01 00 01 " + kStart + " " + kFontA + " " + kReset);
  EXPECT_EQ(Lines(run.out)[1], "kick -> 1 (the pulse is written, the serial port closed again)");
  EXPECT_TRUE(printer.State().drawerOpen);
  EXPECT_EQ(printer.State().drawerPulses, 1);
}

// kick, then waitdrawer until the drawer the pulse opened closes on the
// printer's timer: on a serial printer on COM3, and on the virtual printer
// loaded as the parallel layer's plugin on LPT1 and LPT2, in the shell.
struct DrawerCase {
  const char* name;
  const char* port;
};

void PrintTo(const DrawerCase& c, std::ostream* os) { *os << c.name; }

class OposShellDrawerTest : public ::testing::TestWithParam<DrawerCase> {};

TEST_P(OposShellDrawerTest, WaitDrawerReturnsOnceTheDrawerTheKickOpenedCloses) {
  const std::string port = GetParam().port;
  const bool parallel = port.starts_with("LPT");
  tovek::test::TempFolder folder;
  const std::string registry = folder.File("registry.reg");
  ASSERT_NO_FATAL_FAILURE(opos_test::PrepareRegistry(registry, 3));
  ASSERT_NO_FATAL_FAILURE(opos_test::Reg(registry, {"set", opos_test::DeviceKey("KX510"), "Port", port}));
  // The serial printer answers at 1200 baud, so that WaitDrawer's read at
  // once after a request finds the answer to the request before it, as on a
  // real line; its drawer closes 1.5 s after the pulse (its own clock).
  tovek::test::VirtualPrinterOptions options = tovek::test::VirtualPrinterOptions::OnComPort(3);
  options.baud = 1200;
  options.settings.drawerCloseMs = 1500;
  tovek::test::VirtualPrinter com3(options);
  ASSERT_TRUE(com3.Ok()) << com3.Error();
  const std::string capture = folder.File("lpt.bin");
  std::vector<std::string> env = {kClockScale};
  if (parallel) {
    // The plugin's drawer closes 3 s after the pulse on the shell's clock,
    // well within the first wait of 9 s after WaitDrawer saw it open (on a
    // parallel port it returns only when the drawer closes within that wait).
    env.push_back("TOVEK_PARPORT=plugin");
    env.push_back("TOVEK_PARPORT_PLUGIN=" + opos_test::LibPath("tovek_vprinter_parallel"));
    env.push_back("TOVEK_PARPORT_CONFIG=capture=" + capture + ";drawer-close-ms=3000");
  }
  const ProgramRun run = RunTool("opos-shell",
                                 {"--registry", registry, "-e", "Open KX510", "-e", "kick 3 19200", "-e",
                                  parallel ? "waitdrawer 9000 880 1 1" : "waitdrawer 4000 880 1 1", "-e", "Close"},
                                 "", env);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each drawer command says what its number means.
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"Open -> 0 (ResultCode 0)",
                                                      "kick -> 1 (the pulse is written, the serial port closed again)",
                                                      "waitdrawer -> 22 (0x16: the drawer is closed)",
                                                      "Close -> 0 (ResultCode 0)"}))
      << run.err;
  if (parallel) {
    const std::string file = port == "LPT2" ? capture + ".lpt2" : capture;
    EXPECT_EQ(Hex(tovek::ReadFileBytes(file)).substr(0, 14), "10 14 01 00 01");
    EXPECT_EQ(Hex(com3.Captured()), "");
  } else {
    ASSERT_TRUE(com3.Settle());
    const std::string bytes = Hex(com3.Captured());
    EXPECT_EQ(bytes.substr(0, 23), "10 14 01 00 01 10 04 01") << bytes;  // the pulse, then WaitDrawer's requests
    EXPECT_EQ(com3.State().drawerPulses, 1);
    EXPECT_FALSE(com3.State().drawerOpen);
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, OposShellDrawerTest,
                         ::testing::Values(DrawerCase{"Com3", "COM3"}, DrawerCase{"Lpt1", "LPT1"},
                                           DrawerCase{"Lpt2", "LPT2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OposShellPrintTest, DrawerCommandsTakeIntegers) {
  ProgramRun run = RunTool("opos-shell", {"--registry", registry, "-e", "kick COM1", "-e", "waitdrawer 1 2 3"}, "",
                           {kClockScale});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("usage: kick PORT BAUD"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("usage: waitdrawer DELAY FREQUENCY DURATION PAUSE"), std::string::npos) << run.err;
}

// CheckHealth 3 with its buttons read from the script. CutPaper 100 after it
// shows the shared serial port open again (it does not open the port).
struct CheckCase {
  const char* name;
  uint8_t status;  // the printer's answer to DLE EOT 1 throughout
  std::vector<std::string> commands;
  std::vector<std::string> dialogLines;  // between "Open" and the CheckHealth result
  std::string codes;                     // ResultCode (and Extended) after CheckHealth and CutPaper
  std::string box;                       // the box on standard error
  std::string bytes;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const std::string kCheckRequest = "10 04 01";
const std::string kCheckReceipt =
    Hex(std::string_view("Interactive Check!\nXXXXX OPOS \nServiceObjectVersion = 1005101\nDeviceName = KX510\n")) +
    " 1D 56 42 00";
const std::vector<std::string> kDialogShown = {
    "dialog \"Printer Check Health Interactive\": [Start] [Close]",
    "dialog   Push the [Start] button to start the CheckHealth method!",
    "dialog   Result: \"\"",
};

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class OposShellCheckHealthTest : public OposShellPrintTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(OposShellCheckHealthTest, TheDialogReadsItsButtonsFromTheScript) {
  const CheckCase& c = GetParam();
  printer.SetStatus(c.status);
  ProgramRun run;
  std::vector<std::string> commands = c.commands;
  commands.insert(commands.end(), {"get CheckHealthText", "CutPaper 100"});
  const std::string bytes = Printed(commands, &run);
  const std::vector<std::string> expected =
      Joined(Joined({"Open -> 0 (ResultCode 0)"}, c.dialogLines),
             {"CheckHealth -> 0 (" + c.codes + ")", "CheckHealthText -> \"Interactive Check : Canceled\"",
              "CutPaper -> 0 (" + c.codes + ")",
              "Close -> 0 (ResultCode 0)"});
  EXPECT_EQ(Lines(run.out), expected) << run.err;
  EXPECT_NE(run.err.find("SetupPOS: " + c.box + " [OK] -> OK"), std::string::npos) << run.err;
  EXPECT_EQ(bytes, c.bytes + " 1B 69");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OposShellCheckHealthTest,
    ::testing::Values(
        CheckCase{"StartTwiceThenClose",
                  0x16,
                  {"CheckHealth 3", "start", "start", "close"},
                  Joined(kDialogShown, {"dialog   Result: \"OPOS_SUCCESS\"", "dialog closed"}),
                  "ResultCode 0",
                  "CheckHealth method successful.  CheckHealthText = Interactive Check : Complete "
                  "ResultCodeExtended = 0",
                  kCheckRequest + " " + kCheckRequest + " " + kCheckReceipt + " " + kCheckRequest + " " +
                      kCheckReceipt},
        CheckCase{"CloseWithoutStart",
                  0x16,
                  {"CheckHealth 3", "close"},
                  Joined(kDialogShown, {"dialog closed"}),
                  "ResultCode 0",
                  "CheckHealth method successful.  CheckHealthText = Interactive Check : Canceled "
                  "ResultCodeExtended = 0",
                  kCheckRequest},
        CheckCase{"CoverOpenShowsTheErrorBoxAndNoDialog",
                  0x1E,
                  {"CheckHealth 3"},
                  {},
                  "ResultCode 106, ResultCodeExtended 201",
                  "Error occurred in calling the CheckHealth method:  Claim(5000) = 106 ResultCodeExtended = 201",
                  kCheckRequest},
        CheckCase{"PaperOutInTheDialogPrintsNothing",
                  0x12,
                  {"CheckHealth 3", "start", "close"},
                  Joined(kDialogShown, {"dialog   Result: \"OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY\"", "dialog closed"}),
                  "ResultCode 0",
                  "Error occurred in calling the CheckHealth method:  Claim(5000) = 106 ResultCodeExtended = 203",
                  kCheckRequest + " " + kCheckRequest}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OposShellPrintTest, ADialogLeftOpenIsClosedWhenTheScriptEnds) {
  ProgramRun run;
  Printed({"CheckHealth 3"}, &run);  // "Close" is then read as the dialog's button
  EXPECT_NE(run.out.find("dialog closed"), std::string::npos) << run.out;
}

}  // namespace
