// A failure's text is made once, where it is shown: a table of failures from
// each layer, each brought about for real (missing devices and files, a
// malformed registry file, a class nobody registered), with the text the
// person sees and the port or file it names exactly once, however many layers
// the failure passed through on its way up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/error.h"
#include "platform/com/com.h"
#include "platform/parallel/parallel_port.h"
#include "platform/registry/registry.h"
#include "platform/serial/com_map.h"
#include "platform/serial/com_port_loan.h"
#include "platform/serial/line_kind.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/shell/mscomm.h"
#include "setup_tool/shell/printer_link.h"
#include "setup_tool/tests/test_support.h"

namespace kestrova::test {
namespace {

// What a row brings about, in a folder of its own.
struct Scene {
  // Borrowed from the test body, which declares the folder before the scene. One scene serves all
  // three functions of a row, so the paths in the expected text are those the failure met.
  tovek::test::TempFolder& dir;
  // Only joins the name to the folder and creates nothing: a row that wants a missing device or
  // file just leaves the path unwritten.
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
};

// Expected texts are functions, not strings, because many hold the temporary folder's path, known
// only while the test runs.
struct FailureCase {
  const char* name;
  // A row whose operation succeeds returns "(no failure)", which matches no expected text, so the
  // test fails with a readable difference.
  std::function<std::string(Scene&)> fail;  // brings the failure about; its text
  std::function<std::string(Scene&)> text;  // the text the person sees
  std::function<std::string(Scene&)> once;  // the port or file it names once
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

template <class T>
std::string TextOf(const tovek::Result<T>& result) {
  // The error is read only when the result holds no value.
  return result ? "(no failure)" : result.error().Text();
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// as the search moves on by its length.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The lambdas capture nothing and run only from the test body, so building the table touches no
// file or environment variable.
const FailureCase kCases[] = {
    {"LineSettingsText", [](Scene&) { return TextOf(tovek::ParseLineSettings("9600,x,8,1")); },
     [](Scene&) { return std::string("bad line settings \"9600,x,8,1\": parity must be n, e, o, m or s"); },
     [](Scene&) { return std::string("9600,x,8,1"); }},
    {"LineDeviceName", [](Scene&) { return TextOf(tovek::ParseLineDevice("tcp://printer:99999")); },
     [](Scene&) {
       // 99999 lies above the limit of 65535. The sample address at the end of the text differs
       // from the refused one, so the count of the refused name stays at one.
       return std::string(
           "bad network address \"tcp://printer:99999\": the port must be a number from 1 to 65535 "
           "(expected tcp://HOST:PORT such as tcp://192.168.1.50:9100)");
     },
     [](Scene&) { return std::string("tcp://printer:99999"); }},
    {"SerialLineMissingDevice",
     [](Scene& s) {
       tovek::SerialLine line;
       return TextOf(line.Open(s.Path("ttyS9"), {9600}));
     },
     [](Scene& s) { return s.Path("ttyS9") + ": No such file or directory"; },
     [](Scene& s) { return s.Path("ttyS9"); }},
    {"SerialLineNotALine",
     [](Scene& s) {
       // The temporary stream is closed at the end of this statement, so the file is complete
       // before the line opens it. It exists but is no terminal, which sets this row apart from
       // the missing device.
       std::ofstream(s.Path("plain")) << "x";
       tovek::SerialLine line;
       return TextOf(line.Open(s.Path("plain"), {9600}));
     },
     [](Scene& s) { return s.Path("plain") + ": not a serial line"; }, [](Scene& s) { return s.Path("plain"); }},
    // The ports file's first line not understood, named with the file.
    {"PortsFileBadLine",
     [](Scene& s) {
       // The first line is well formed, so the 2 in the expected text shows that lines are counted
       // from 1 and that good lines count too.
       std::ofstream(s.Path("ports")) << "COM1=/dev/ttyUSB0\nnonsense\n";
       setenv("TOVEK_PORTS", s.Path("ports").c_str(), 1);
       const tovek::ComPortEntries read = tovek::ReadComPortsFile();
       // The variable goes before the outcome is looked at, so no later row reads this folder's
       // ports file.
       unsetenv("TOVEK_PORTS");
       return read.problem ? read.problem->Text() : std::string("(no failure)");
     },
     [](Scene& s) { return s.Path("ports") + ": line 2 is not COM<n>=<device>: \"nonsense\""; },
     [](Scene& s) { return s.Path("ports"); }},
    {"PortLoanOfABadDevice",
     [](Scene& s) {
       // No ports file is written here; the blank in "my printer" is what gets the device refused.
       setenv("TOVEK_PORTS", s.Path("ports").c_str(), 1);
       const std::string text = TextOf(tovek::LendComPort(4, s.Path("my printer"), "vprinter"));
       unsetenv("TOVEK_PORTS");
       return text;
     },
     [](Scene& s) { return "\"" + s.Path("my printer") + "\": a device that lends a port holds no blanks or brackets"; },
     [](Scene& s) { return s.Path("my printer"); }},
    // The serial control names the port with the device behind it, around
    // the line's own failure, which already named the device.
    {"SerialControlMissingDevice",
     [](Scene& s) {
       setenv("TOVEK_COM7", s.Path("ttyUSB7").c_str(), 1);
       MSComm comm;
       comm.CommPort(7);
       // The text is taken while the variable still maps COM7. Had both layers named the device,
       // as in "COM7 (X): X: No such file or directory", the count of X would be 2.
       const std::string text = TextOf(comm.PortOpen(true));
       unsetenv("TOVEK_COM7");
       return text;
     },
     [](Scene& s) { return "COM7 (" + s.Path("ttyUSB7") + "): No such file or directory"; },
     [](Scene& s) { return s.Path("ttyUSB7"); }},
    {"SerialControlRefusedSettings",
     [](Scene& s) {
       setenv("TOVEK_COM7", s.Path("plain").c_str(), 1);
       std::ofstream(s.Path("plain")) << "x";
       MSComm comm;
       comm.CommPort(7);
       // The 9 leaves no trace in the expected text: what is reported is that the plain file is no
       // serial line.
       comm.Settings({9600, tovek::Parity::None, 9});
       const std::string text = TextOf(comm.PortOpen(true));
       unsetenv("TOVEK_COM7");
       return text;
     },
     [](Scene& s) { return "COM7 (" + s.Path("plain") + "): not a serial line"; },
     [](Scene& s) { return s.Path("plain"); }},
    {"SerialControlClosed",
     [](Scene&) {
       // PortOpen is not called, so the text holds the bare port name with no device in brackets.
       MSComm comm;
       comm.CommPort(5);
       const uint8_t byte[] = {0x0A};
       return TextOf(comm.Output(byte));
     },
     [](Scene&) { return std::string("COM5: port is not open"); }, [](Scene&) { return std::string("COM5"); }},
    // The job shows the serial control's text in its box as it came.
    {"JobOnAMissingPort",
     [](Scene& s) {
       setenv("TOVEK_COM6", s.Path("ttyACM0").c_str(), 1);
       MSComm comm;
       RecordingUi ui;
       LinkSelection selection;
       // The control is given no port number here; the 6 in the expected text comes from this
       // selection.
       selection.SPort = 6;
       PrinterLink link(comm, selection, ui);
       const JobResult result = link.OpenPrinterPort();
       unsetenv("TOVEK_COM6");
       // The text counts only if exactly one box was shown, the result says it was shown, and both
       // texts agree. Otherwise the row returns words that match no expected text.
       return ui.Texts().size() == 1 && result.shown && ui.Texts()[0] == result.text ? result.text
                                                                                     : "(not one box with it)";
     },
     [](Scene& s) { return "COM6 (" + s.Path("ttyACM0") + "): No such file or directory"; },
     [](Scene& s) { return s.Path("ttyACM0"); }},
    {"ParallelMissingDevice",
     [](Scene& s) {
       // Shut down before and after the probe, so that it starts afresh under these variables and
       // leaves nothing open for later tests.
       tovek::ParallelShutdown();
       setenv("TOVEK_PARPORT", "ppdev", 1);
       setenv("TOVEK_PARPORT_LPT1", s.Path("parport0").c_str(), 1);
       const std::string text = TextOf(tovek::ParallelPortAvailable(1));
       tovek::ParallelShutdown();
       unsetenv("TOVEK_PARPORT_LPT1");
       unsetenv("TOVEK_PARPORT");
       return text;
     },
     [](Scene& s) {
       return "LPT1: " + s.Path("parport0") + ": No such file or directory (is the parport_pc/ppdev module loaded?)";
     },
     [](Scene& s) { return s.Path("parport0"); }},
    {"RegistryKeyNotFound",
     [](Scene& s) {
       // This variable stays set when the row returns; the test body removes it after its checks.
       setenv("TOVEK_REGISTRY", s.Path("registry.reg").c_str(), 1);
       HKEY key = nullptr;
       // The code is a bare number, so the key's name in the text has to come from RegistryError,
       // asked directly after the failed call.
       const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &key);
       return rc == ERROR_SUCCESS ? std::string("(no failure)") : tovek::RegistryError(rc).Text();
     },
     [](Scene&) { return std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing: key not found"); },
     [](Scene&) { return std::string("SOFTWARE\\Nothing"); }},
    {"RegistryMalformedFile",
     [](Scene& s) {
       std::ofstream(s.Path("registry.reg")) << "Windows Registry Editor Version 5.00\n\"Port\"=\"COM1\"\n";
       setenv("TOVEK_REGISTRY", s.Path("registry.reg").c_str(), 1);
       HKEY key = nullptr;
       const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key);
       return rc == ERROR_SUCCESS ? std::string("(no failure)") : tovek::RegistryError(rc).Text();
     },
     [](Scene& s) { return s.Path("registry.reg") + ":2: value line outside a key"; },
     [](Scene& s) { return s.Path("registry.reg"); }},
    {"RegistryImportMissingFile",
     [](Scene& s) {
       // Neither file exists, yet the text must name the one to import and not the registry's own.
       setenv("TOVEK_REGISTRY", s.Path("registry.reg").c_str(), 1);
       return TextOf(tovek::RegistryImport(s.Path("device.reg")));
     },
     [](Scene& s) { return s.Path("device.reg") + ": cannot open: No such file or directory"; },
     [](Scene& s) { return s.Path("device.reg"); }},
    {"ComClassNotRegistered",
     [](Scene& s) {
       setenv("TOVEK_REGISTRY", s.Path("registry.reg").c_str(), 1);
       CoInitialize(nullptr);
       // The last eight bytes print as two groups: 0, 1 give "0001" and 2 to 7 give
       // "020304050607".
       const CLSID clsid = {0x0BADC1A5, 0x0001, 0x0002, {0, 1, 2, 3, 4, 5, 6, 7}};
       IUnknown* object = nullptr;
       const HRESULT hr =
           CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object));
       CoUninitialize();
       // Asked after CoUninitialize, so the failure's details have to outlast it.
       return SUCCEEDED(hr) ? std::string("(no failure)") : tovek::ComError(hr).Text();
     },
     [](Scene&) {
       // The bare class id stands twice in this text, the second time inside the key path. The row
       // therefore counts it together with the word "class" before it, which occurs once.
       return std::string(
           "class {0BADC1A5-0001-0002-0001-020304050607} is not registered "
           "(no HKEY_CLASSES_ROOT\\CLSID\\{0BADC1A5-0001-0002-0001-020304050607}\\InprocServer32)");
     },
     [](Scene&) { return std::string("class {0BADC1A5-0001-0002-0001-020304050607}"); }},
    {"FirmwareImageTooShort",
     [](Scene& s) {
       // Written without a newline, so the size is exactly the 5 bytes the text reports.
       std::ofstream(s.Path("new.firm")) << "short";
       return TextOf(ReadFirmwareImage(s.Path("new.firm")));
     },
     [](Scene& s) { return s.Path("new.firm") + ": 5 bytes; a firmware image is 196608 bytes"; },
     [](Scene& s) { return s.Path("new.firm"); }},
};

class FailureTexts : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTexts, TheTextIsMadeOnceAndNamesItsPortOrFileOnce) {
  tovek::test::TempFolder dir;
  Scene scene{dir};
  const FailureCase& c = GetParam();
  const std::string text = c.fail(scene);
  EXPECT_EQ(text, c.text(scene));
  // The comparison above already fixes the text; this guards the table itself, where an expected
  // text naming its port or file twice would otherwise pass.
  EXPECT_EQ(Count(text, c.once(scene)), 1u) << text;
  // The checks above are EXPECT, not ASSERT, so this line is reached even when they fail.
  unsetenv("TOVEK_REGISTRY");
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Layers, FailureTexts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parts of a failure, joined once: empty parts are left out, a caller
// names the subject as it knows it or puts it inside its own.
TEST(ErrorText, PartsJoinedOnce) {
  const tovek::Error line{"/dev/ttyS2", "write timed out", "nothing taken for 1000 ms, 3 bytes unsent"};
  EXPECT_EQ(line.Text(), "/dev/ttyS2: write timed out: nothing taken for 1000 ms, 3 bytes unsent");
  // About replaces the subject, so the old device name is gone unless the new subject repeats it.
  EXPECT_EQ(line.About("COM3 (/dev/ttyS2)").Text(),
            "COM3 (/dev/ttyS2): write timed out: nothing taken for 1000 ms, 3 bytes unsent");
  // Within keeps the old subject and puts the new one in front.
  EXPECT_EQ(line.Within("COM3").Text(), "COM3: /dev/ttyS2: write timed out: nothing taken for 1000 ms, 3 bytes unsent");
  // With no subject of its own, the failure simply takes the outer one. The extra parentheses keep
  // the macro from splitting its argument at the commas in the braces.
  EXPECT_EQ((tovek::Error{{}, {}, "no such port"}).Within("LPT3").Text(), "LPT3: no such port");
  EXPECT_EQ((tovek::Error{{}, "bad device", "the path holds a NUL byte"}).Text(),
            "bad device: the path holds a NUL byte");
}

}  // namespace
}  // namespace kestrova::test
