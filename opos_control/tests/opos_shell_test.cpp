// opos-shell end to end: the real programs register both modules in a
// temporary registry, and opos-shell drives the service object through the
// control object against a virtual printer on COM2 (a pseudo-terminal, and
// for the sessions that reach the printer also a TCP connection).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "opos_control/tests/e2e_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace {

using opos_test::Lines;
using opos_test::ProgramRun;
using opos_test::RunTool;
using Bytes = std::vector<uint8_t>;

// Used both for the registry's Port value and for the virtual printer; the two must agree or the
// service object would not reach the printer.
constexpr int kComPort = 2;
// The service object's 1000 ms and 300 ms waits, four times faster: the
// printer still has 75 ms to answer a status request under a loaded machine.
const std::string kClockScale = "TOVEK_CLOCK_SCALE=4";

const Bytes kClaim = {0x1B, 0x3D, 0x01, 0x1B, 0x40};  // ESC = 1, ESC @
const Bytes kStatusQuery = {0x10, 0x04, 0x01};       // DLE EOT 1
const Bytes kInitialise = {0x1B, 0x40};              // ESC @ at CloseService

// Concatenates in argument order, so an expected capture can be written as the sequence of its
// commands.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Holds what a session needs: a temporary registry, and a printer that is already running when
// SetUp begins, since it is constructed as a member. Derived fixtures choose the kind of line
// through the constructor.
class OposShellTest : public ::testing::Test {
 protected:
  explicit OposShellTest(tovek::test::PrinterLine line = tovek::test::PrinterLine::Pty)
      : printer{tovek::test::VirtualPrinterOptions::OnComPort(kComPort, line)} {}
  void SetUp() override {
    // Checked first, since a printer that failed to start would otherwise show up later as a
    // misleading byte or event mismatch.
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    registry = folder.File("registry.reg");
    ASSERT_NO_FATAL_FAILURE(opos_test::PrepareRegistry(registry, kComPort));
  }

  // Puts the registry option before the caller's arguments. With neither -e nor a script among
  // them, the shell takes its commands from `input`. The exit code is left to the caller, because
  // several tests expect one other than 0.
  ProgramRun Shell(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--registry", registry});
    return RunTool("opos-shell", args, input, {kClockScale});
  }

  std::string WriteScript(const std::string& text) {
    std::string path = folder.File("script.txt");
    // The unnamed stream is flushed and closed at the end of this statement, so the script is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path;
  }

  tovek::test::TempFolder folder;
  tovek::test::VirtualPrinter printer;
  std::string registry;
};

// What the printer answers to DLE EOT 1 and what the status check of
// CheckHealth 1 makes of it.
struct StatusCase {
  const char* name;
  int status;  // -1: the printer answers nothing
  // In the order in which they are expected, printed ahead of the CheckHealth result; empty when
  // the status raises no event.
  std::vector<int> events;
  int resultCode;
  // 0 means that the shell's result line leaves this part out.
  int resultCodeExtended;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// Each status on a pseudo-terminal and over TCP (names ending in _tcp).
class OposShellStatusTest : public OposShellTest,
                            public ::testing::WithParamInterface<std::tuple<StatusCase, tovek::test::PrinterLine>> {
 protected:
  // GetParam is static, so it can be called here although the WithParamInterface base is
  // constructed after OposShellTest.
  OposShellStatusTest() : OposShellTest(std::get<1>(GetParam())) {}
};

// Plays one whole session from a script file and compares all of its output, then all bytes on the
// line. Only the events and result codes vary with the status; the bytes sent are the same for
// every case.
TEST_P(OposShellStatusTest, SessionPrintsResultsEventsAndSendsTheMethodsBytes) {
  const StatusCase& c = std::get<0>(GetParam());
  // The marker -1 must not reach the cast below, which would turn it into the status byte 0xFF.
  if (c.status < 0) {
    printer.SetSilent(true);
  } else {
    printer.SetStatus(static_cast<uint8_t>(c.status));
  }
  ProgramRun run = Shell({WriteScript("Open KX510\n"
                                      "ClaimDevice 1000\n"
                                      "set DeviceEnabled true\n"
                                      "get RecLineChars\n"
                                      "set MapMode 4\n"
                                      "get RecLineWidth\n"
                                      "get DeviceDescription\n"
                                      "get CapRecPapercut\n"
                                      "CheckHealth 1\n"
                                      "ReleaseDevice\n"
                                      "Close\n"
                                      "get State\n")});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Builds the suffix the shell prints: "(ResultCode 0)" for Ready, "(ResultCode 106,
  // ResultCodeExtended 201)" for CoverOpen.
  std::string codes = "(ResultCode " + std::to_string(c.resultCode);
  if (c.resultCodeExtended != 0) codes += ", ResultCodeExtended " + std::to_string(c.resultCodeExtended);
  codes += ")";
  std::vector<std::string> expected = {
      "Open -> 0 (ResultCode 0)",
      "ClaimDevice -> 0 (ResultCode 0)",
      "DeviceEnabled -> true (ResultCode 0)",
      "RecLineChars -> 58",          // the preset of enabling
      "MapMode -> 4 (ResultCode 0)",
      "RecLineWidth -> 7200",        // the metric preset
      "DeviceDescription -> \"KX510\"",
      "CapRecPapercut -> true",
  };
  // Events come before the line of the call that raised them: for Ready, 12 and 26 and then
  // CheckHealth.
  for (int e : c.events) expected.push_back("event StatusUpdateEvent " + std::to_string(e));
  // The method returns 0 even with the cover open; the failure is visible only in the result
  // codes.
  expected.push_back("CheckHealth -> 0 " + codes);
  // ReleaseDevice leaves the codes of CheckHealth in place, so CoverOpen shows 106 and 201 a
  // second time. Close then reports 0.
  expected.push_back("ReleaseDevice -> 0 " + codes);
  expected.push_back("Close -> 0 (ResultCode 0)");
  expected.push_back("State -> 1");
  EXPECT_EQ(Lines(run.out), expected) << run.err;

  // Ten bytes: five for the claim, three for a single status request, two at the end. Enabling the
  // device and setting MapMode send nothing, and a silent printer is not asked again.
  const Bytes bytes = Join({kClaim, kStatusQuery, kInitialise});
  // The shell's exit does not prove that the printer has read everything, so wait for the expected
  // count before comparing.
  ASSERT_TRUE(printer.WaitForBytes(bytes.size(), 2000));
  EXPECT_EQ(printer.Captured(), bytes);
}

// Other and Silent expect the same outcome, no event and no error, so an unanswered request does
// not fail the session.
INSTANTIATE_TEST_SUITE_P(Statuses, OposShellStatusTest,
                         ::testing::Combine(::testing::Values(StatusCase{"Ready", 0x16, {12, 26}, 0, 0},
                                                              StatusCase{"CoverOpen", 0x1E, {11}, 106, 201},
                                                              StatusCase{"Other", 0x12, {}, 0, 0},
                                                              StatusCase{"Silent", -1, {}, 0, 0}),
                                            tovek::test::AllPrinterLines()),
                         [](const auto& info) {
                           const bool tcp = std::get<1>(info.param) == tovek::test::PrinterLine::Tcp;
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and requires them to be unique, hence the suffix for the second line
                           // type.
                           return std::string(std::get<0>(info.param).name) + (tcp ? "_tcp" : "");
                         });

// Sessions that reach the printer, on a pseudo-terminal and over TCP.
class OposShellLineTest : public OposShellTest, public ::testing::WithParamInterface<tovek::test::PrinterLine> {
 protected:
  OposShellLineTest() : OposShellTest(GetParam()) {}
};

// The printer keeps its initial status here, and the two status events equal those of the Ready
// case. While events are frozen, the CheckHealth and AsyncMode lines appear without any; all three
// events are then printed before the line of the set command that releases them.
TEST_P(OposShellLineTest, HeldEventsArriveInOrderWhenFreezeEventsEnds) {
  ProgramRun run = Shell({"-e", "Open KX510", "-e", "ClaimDevice 0", "-e", "set FreezeEvents true", "-e",
                          "CheckHealth 1", "-e", "set AsyncMode false", "-e", "set FreezeEvents false", "-e", "Close"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  std::vector<std::string> expected = {"Open -> 0 (ResultCode 0)",
                                       "ClaimDevice -> 0 (ResultCode 0)",
                                       "FreezeEvents -> true (ResultCode 0)",
                                       "CheckHealth -> 0 (ResultCode 0)",
                                       "AsyncMode -> false (ResultCode 0)",
                                       "event StatusUpdateEvent 12",
                                       "event StatusUpdateEvent 26",
                                       "event OutputCompleteEvent 0",
                                       "FreezeEvents -> false (ResultCode 0)",
                                       "Close -> 0 (ResultCode 0)"};
  EXPECT_EQ(lines, expected) << run.err;
}

// Reads the value back and also checks the bytes, which shows that the number passed through the
// control object to the service object.
TEST_P(OposShellLineTest, NumberPropertiesReachTheServiceObject) {
  // CharacterSet 11 makes the service object send FS &, any other value FS .;
  // a hexadecimal argument arrives as its number.
  ProgramRun run = Shell({"-e", "Open KX510", "-e", "set CharacterSet 11", "-e", "set CharacterSet 0x1B5", "-e",
                          "get CharacterSet", "-e", "get RecBarCodeRotationList", "-e", "Close"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  // Fatal, because the checks below index into the lines.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[1], "CharacterSet -> 11 (ResultCode 0)");
  // 0x1B5 is 256 + 181 = 437; the property is printed in decimal whichever way it was entered.
  EXPECT_EQ(lines[3], "CharacterSet -> 437");
  EXPECT_EQ(lines[4], "RecBarCodeRotationList -> \"Normal, Right90, Left90, Rotate180\"");
  // FS & for 11, FS . for 437, then ESC @ from Close. The device is never claimed, so the claim's
  // bytes are absent.
  const Bytes bytes = {0x1C, 0x26, 0x1C, 0x2E, 0x1B, 0x40};
  ASSERT_TRUE(printer.WaitForBytes(bytes.size(), 2000));
  EXPECT_EQ(printer.Captured(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Lines, OposShellLineTest, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

// The service object's two message boxes reach a headless host as lines on
// standard error, answered at once: the session goes on.
TEST_F(OposShellTest, PropertyBoxesOfTheServiceObjectDoNotStopTheSession) {
  // The good value after the refused one shows that ResultCode 106 does not stick. The refusal
  // does not affect the exit code either, which stays 0.
  ProgramRun run = Shell({"-e", "Open KX510", "-e", "set RecLineChars 61", "-e", "set RecLineChars 42", "-e",
                          "set AutoDisable true", "-e", "get AutoDisable", "-e", "Close"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"Open -> 0 (ResultCode 0)",
                                                      "RecLineChars -> 61 (ResultCode 106)",  // kept, refused
                                                      "RecLineChars -> 42 (ResultCode 0)",
                                                      "AutoDisable -> false (ResultCode 0)",  // not stored
                                                      "AutoDisable -> false", "Close -> 0 (ResultCode 0)"}));
  std::vector<std::string> boxes;
  for (const std::string& line : Lines(run.err)) {
    // Picks out just the box lines, so other text on standard error does not upset the count.
    // Their order follows the commands: the RecLineChars box first, then the AutoDisable one.
    if (line.find(" [OK] -> OK") != std::string::npos) boxes.push_back(line);
  }
  ASSERT_EQ(boxes.size(), 2u) << run.err;
  EXPECT_NE(boxes[0].find(": RecLineChars is out of range [OK]"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[1], "error: set error [OK] -> OK");
}

// Open failures: the result, ResultCode and OpenResult, and a message that
// names what is missing; the device stays closed and nothing reaches the printer.
struct OpenFailure {
  const char* name;
  // Applied in order to a registry that works, so each case breaks only what its own edits touch.
  std::vector<std::vector<std::string>> regEdits;  // tovek-reg commands after the normal set-up
  const char* device;
  int resultCode;
  int openResult;
  // A part of the text expected on standard error, such as the missing name or path.
  const char* message;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class OposShellOpenTest : public OposShellTest, public ::testing::WithParamInterface<OpenFailure> {};

// After the failed Open, both ClaimDevice and Close must return 101, which shows that the control
// stayed closed. Failed methods are ordinary results to the shell, so the exit code is still 0.
TEST_P(OposShellOpenTest, OpenReportsWhyAndLeavesTheControlClosed) {
  const OpenFailure& c = GetParam();
  for (const auto& edit : c.regEdits) ASSERT_NO_FATAL_FAILURE(opos_test::Reg(registry, edit));
  // The empty argument list makes the shell read these commands from standard input.
  ProgramRun run = Shell({}, std::string("Open ") + c.device + "\nget OpenResult\nClaimDevice 1000\nClose\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string rc = std::to_string(c.resultCode);
  std::vector<std::string> expected = {"Open -> " + rc + " (ResultCode " + rc + ")",
                                       "OpenResult -> " + std::to_string(c.openResult),
                                       "ClaimDevice -> 101 (ResultCode 101)", "Close -> 101 (ResultCode 101)"};
  EXPECT_EQ(Lines(run.out), expected);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_TRUE(printer.Captured().empty());
}

// An otherwise unused class ID, registered only by the ModuleMissing case, which links it to a
// ProgID and to a library path that does not exist.
constexpr char kBrokenClsid[] = "{5E1A7C3B-0000-4000-8000-00000000B0B0}";

// The cases follow the lookup step by step: device key, ProgID, class, module, and finally the
// OpenService method. OpenResult rises with the step that fails, from 302 to 305. In the \Sub case
// the key exists and holds a working ProgID, so it is the name itself that has to be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OposShellOpenTest,
    ::testing::Values(
        OpenFailure{"MissingDevice", {}, "KX999", 109, 302, "KX999"},
        OpenFailure{"NameReachingBelowTheDeviceKey",
                    {{"set", opos_test::DeviceKey("KX510") + "\\Sub", "@", "TOVEKPTR.POSPrinterSO"}},
                    "KX510\\Sub", 109, 302, "single key name"},
        OpenFailure{"NoProgId", {{"delete", opos_test::DeviceKey("KX510"), "@"}}, "KX510", 104, 303, "ProgID"},
        OpenFailure{"UnregisteredProgId", {{"set", opos_test::DeviceKey("KX510"), "@", "NOSUCH.Service"}}, "KX510",
                    104, 303, "NOSUCH.Service"},
        OpenFailure{"ModuleMissing",
                    {{"set", "HKEY_CLASSES_ROOT\\Broken.Service\\CLSID", "@", kBrokenClsid},
                     {"set", std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kBrokenClsid + "\\InprocServer32", "@",
                      "/nonexistent/libBroken.so"},
                     {"set", opos_test::DeviceKey("KX510"), "@", "Broken.Service"}},
                    "KX510", 104, 304, "/nonexistent/libBroken.so"},
        // A class that has no OpenService: the control object itself.
        OpenFailure{"NotAServiceObject", {{"set", opos_test::DeviceKey("KX510"), "@", "OPOS.POSPrinter"}}, "KX510",
                    104, 305, "OpenService"}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands 2 to 5 are an unclosed quote, an unknown method, a missing argument and a property that
// cannot be set. Each yields an error and no output line; Open, get and Close still run, and the
// exit code becomes 2.
TEST_F(OposShellTest, MalformedCommandsAreReportedAndTheRestStillRuns) {
  ProgramRun run = Shell({}, "Open KX510\n"
                             "PrintNormal 2 \"no end\n"
                             "NoSuchMethod 1\n"
                             "ClaimDevice\n"
                             "set RecLineWidth 5\n"
                             "get OpenResult\n"
                             "Close\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"Open -> 0 (ResultCode 0)", "OpenResult -> 0",
                                                      "Close -> 0 (ResultCode 0)"}));
  std::vector<std::string> errors = Lines(run.err);
  // Errors carry the input's name and a line number counted from 1, so the first bad command is at
  // stdin:2. The closing colon keeps 2 from also matching 20.
  for (const char* where : {"stdin:2:", "stdin:3:", "stdin:4:", "stdin:5:"}) {
    bool found = false;
    for (const std::string& line : errors) found = found || line.find(where) != std::string::npos;
    EXPECT_TRUE(found) << where << " missing in:\n" << run.err;
  }
}

// Only the control object is unregistered; the device key and the service object stay. Standard
// output must be empty because the shell gives up before it runs Open, and the message has to
// contain the class ID.
TEST_F(OposShellTest, WithoutTheControlRegisteredTheShellExitsWithThree) {
  ProgramRun unregister = RunTool("tovek-regsvr", {"-u", "-s", "--registry", registry, opos_test::LibPath("OPOSPOSPrinter")});
  ASSERT_EQ(unregister.exitCode, 0) << unregister.err;
  ProgramRun run = Shell({"-e", "Open KX510"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_NE(run.err.find("{CCB90152-B81E-11D2-AB74-0040054C3719}"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// One run of the shell that needs neither a registry nor a printer.
struct UsageCase {
  std::vector<std::string> args;
  std::vector<std::string> env;
  int exitCode;
  const char* message;  // expected on standard error (standard output for --help)
};

// Rejected options and an unreadable script exit with 1, which keeps them apart from 2 for bad
// commands and 3 for an unregistered control. --help appears three times to check three parts of
// its text.
TEST(OposShellUsageTest, OptionsAndTheirExitCodes) {
  const UsageCase cases[] = {
      {{"--help"}, {}, 0, "Usage: opos-shell"},
      {{"--help"}, {}, 0, "TOVEK_CLOCK_SCALE=F"},
      {{"--help"}, {}, 0, "waitdrawer -> 22 (0x16: the drawer is closed)"},
      {{"--bogus"}, {}, 1, "--bogus"},
      {{"--registry"}, {}, 1, "--registry: 1 required FILE missing"},
      {{"--registry", ""}, {}, 1, "--registry needs a file name"},
      {{"-e"}, {}, 1, "-e: 1 required COMMAND missing"},
      {{"one.txt", "two.txt"}, {}, 1, "unexpected argument \"two.txt\""},
      {{"-e", "get State", "script.txt"}, {}, 1, "-e excludes SCRIPT"},
      {{"/nonexistent/script.txt"}, {}, 1, "/nonexistent/script.txt"},
      {{"-e", "get State"},
       {"TOVEK_CLOCK_SCALE=fast"},
       1,
       "opos-shell: TOVEK_CLOCK_SCALE must be a number above 0, not \"fast\""},
  };
  // The checks are non-fatal, so one failing case does not hide the rest. The failure text uses
  // args[0], so a case needs at least one argument.
  for (const UsageCase& c : cases) {
    ProgramRun run = RunTool("opos-shell", c.args, "", c.env);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
    const std::string& text = c.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.args[0] << ":\n" << text;
  }
}

}  // namespace
