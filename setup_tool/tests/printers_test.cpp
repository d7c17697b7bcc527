// kestrova-cli --printers: the printers file, and one job run on several
// virtual printers over TCP by the real program (a child of its own each),
// with the report, the exit code, the summary, the live table on a
// pseudo-terminal and the plain lines without one.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/cli/fleet/printer_list.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

using cli::ParsePrinterList;

TEST(PrinterListFile, ReadsNamesPortsAndSettingsSkippingCommentsAndBlankLines) {
  const auto list = ParsePrinterList(
      "# store 12\n\nfront-desk  tcp://10.0.12.31:9100\n  kitchen\tcom3  line=19200,n,8,1  # by the door\n"
      "back.office /dev/usb/lp0\r\nlabel usblp:/dev/printers/label\n",
      "stores.txt");
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(list.printers.size(), 4u);
  EXPECT_EQ(list.printers[0].name, "front-desk");
  EXPECT_EQ(list.printers[0].Port(), "tcp://10.0.12.31:9100");
  EXPECT_EQ(list.printers[0].line, 3);
  EXPECT_EQ(list.printers[1].comPort, 3);
  EXPECT_EQ(list.printers[1].Port(), "COM3");
  EXPECT_EQ(list.printers[1].settings, (tovek::LineSettings{19200}));
  EXPECT_EQ(list.printers[2].Port(), "/dev/usb/lp0");
  EXPECT_EQ(list.printers[3].Port(), "usblp:/dev/printers/label");
}

TEST(PrinterListFile, ABadLineIsNamedWithItsNumberAndNoPrinterIsKept) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a COM1\nb\n", "f:2: a printer needs a name and its port, such as \"front-desk tcp://10.0.0.5\""},
      {"shop/1 COM1\n", "f:1: the name \"shop/1\" may hold only letters, digits, '.', '_' and '-'"},
      {"a COM1\n# x\na COM2\n", "f:3: the name \"a\" is already on line 1"},
      {"a tcp://h:9100\nb TCP://h:9100\n",
       "f:2: bad device \"TCP://h:9100\": not a serial line or USB printer (a full path such as /dev/ttyUSB0 or "
       "/dev/usb/lp0, or usblp:PATH) nor a network printer (tcp://HOST:PORT)"},
      {"a tcp://h:9100\nb tcp://H:9100\n", "f:2: the port tcp://H:9100 is already on line 1"},
      {"a COM9\n", "f:1: \"COM9\" is not COM1 to COM8"},
      {"a tcp://h:0\n", "f:1: bad network address \"tcp://h:0\": the port must be a number from 1 to 65535 (expected "
                        "tcp://HOST:PORT such as tcp://192.168.1.50:9100)"},
      {"a COM1 speed=9600\n", "f:1: \"speed=9600\" is not a setting of a printer (line=SETTINGS)"},
      {"a COM1 line=9600,x,8,1\n", "f:1: bad line settings \"9600,x,8,1\": parity must be n, e, o, m or s"},
      {"a COM1 line=9600,n,8,1 line=9600,n,8,1\n", "f:1: line= is given twice"},
      {"# nothing\n\n", "f: no printer in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto list = ParsePrinterList(c.text, "f");
    EXPECT_EQ(list.error, c.error);
    EXPECT_TRUE(list.printers.empty());
  }
}

// Virtual printers over TCP and a printers file naming them; the program runs
// on a clock 100 times faster, so a printer that never answers costs 0.1 s.
class PrintersRun : public ::testing::Test {
 protected:
  tovek::test::VirtualPrinter& Add(const std::string& name, tovek::test::TcpAccept accept = tovek::test::TcpAccept::Serve) {
    auto options = tovek::test::VirtualPrinterOptions::OnComPort(0, tovek::test::PrinterLine::Tcp);
    options.tcpAccept = accept;
    printers.push_back(std::make_unique<tovek::test::VirtualPrinter>(options));
    EXPECT_TRUE(printers.back()->Ok()) << printers.back()->Error();
    lines += name + "  " + printers.back()->DevicePath() + "\n";
    return *printers.back();
  }
  CliRun Run(const std::string& args, const std::string& prefix = "") {
    WriteText(dir.Path() / "printers.txt", lines);
    return RunCommand(prefix + "TOVEK_CLOCK_SCALE=100 " + std::string(std::getenv("TOVEK_BIN")) +
                      "/kestrova-cli --root " + (dir.Path() / "root").string() + " --printers " +
                      (dir.Path() / "printers.txt").string() + " " + args + " </dev/null 2>&1");
  }
  std::string Report() { return ReadText(dir.Path() / "report.json"); }
  static void WriteText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempFolder dir;
  std::string lines = "# the test's printers\n\n";
  std::vector<std::unique_ptr<tovek::test::VirtualPrinter>> printers;
};

TEST_F(PrintersRun, EveryPrinterGetsTheJobAndTheMostCommonFailureIsTheExitCode) {
  auto& good = Add("good");
  Add("silent-1").SetSilent(true);
  Add("silent-2").SetSilent(true);
  Add("refusing", tovek::test::TcpAccept::Refuse);
  const CliRun run = Run("--yes --jobs 2 --report " + (dir.Path() / "report.json").string() + " settings download");
  EXPECT_EQ(run.exitCode, 4) << run.output;  // no answer, twice
  // FS C6, the key, two flash3 bytes and record bytes 1 to 13.
  ASSERT_TRUE(good.WaitForBytes(27));
  EXPECT_EQ(good.CapturedCount(), 27u);
  EXPECT_NE(run.output.find("Download: Are you sure to download setting to Printer ? (4 printers)\nOK (--yes)\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Are you sure", run.output.find("Are you sure") + 1), std::string::npos) << "asked once";
  EXPECT_NE(run.output.find("4 printers: 1 Done, 2 NoAnswer, 1 Port\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("failed, NoAnswer: silent-1, silent-2\nfailed, Port: refusing\n"), std::string::npos)
      << run.output;

  const std::string report = Report();
  EXPECT_NE(report.find("\"job\": \"settings download\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"exitCode\": 4,"), std::string::npos) << report;
  struct Row {
    const char* name;
    std::string outcome;
  };
  const Row rows[] = {
      {"good", "\"outcome\": \"Done\", \"exitCode\": 0, \"message\": \"Download Finish !!\", \"bytesSent\": 27"},
      {"silent-1", "\"outcome\": \"NoAnswer\", \"exitCode\": 4, \"message\": \"Connecting Error !!\", \"bytesSent\": 12"},
      {"silent-2", "\"outcome\": \"NoAnswer\", \"exitCode\": 4, \"message\": \"Connecting Error !!\", \"bytesSent\": 12"},
      {"refusing", "\"outcome\": \"Port\", \"exitCode\": 3, \"message\": \"COM1 (" + printers[3]->DevicePath() +
                       "): connection refused\", \"bytesSent\": 0"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string start = "{\"name\": \"" + std::string(rows[i].name) + "\", \"port\": \"" +
                              printers[i]->DevicePath() + "\", " + rows[i].outcome + ", \"seconds\": ";
    EXPECT_NE(report.find(start), std::string::npos) << report;
  }
}

TEST_F(PrintersRun, ABadLineIsNamedAndNothingRuns) {
  auto& good = Add("good");
  lines += "broken\n";
  const CliRun run = Run("testpage rec1");
  EXPECT_EQ(run.exitCode, cli::kExitUsage);
  EXPECT_NE(run.output.find((dir.Path() / "printers.txt").string() +
                            ":4: a printer needs a name and its port, such as \"front-desk tcp://10.0.0.5\"; nothing "
                            "was run"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(good.Connections(), 0u);
  EXPECT_EQ(good.CapturedCount(), 0u);
}

TEST_F(PrintersRun, AJobThatIsNoPrintersIsBadUse) {
  Add("good");
  const CliRun run = Run("logo list");
  EXPECT_EQ(run.exitCode, cli::kExitUsage);
  EXPECT_NE(run.output.find("--printers runs a job on printers"), std::string::npos) << run.output;
}

// Without a terminal a line per event; on one a table drawn in place, a line
// per printer with its state, progress and last message.
TEST_F(PrintersRun, PlainLinesWithoutATerminalAndALiveTableOnOne) {
  Add("shop-1");
  Add("shop-2");
  const CliRun plain = Run("logo download");
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
  for (const char* line : {"shop-1: running\n", "shop-1: 50%\n", "shop-1: done: Transmit Done!!\n",
                           "shop-2: running\n", "shop-2: done: Transmit Done!!\n", "2 printers: 2 Done\n"}) {
    EXPECT_NE(plain.output.find(line), std::string::npos) << line << "\n" << plain.output;
  }
  EXPECT_EQ(plain.output.find('\x1b'), std::string::npos) << "no terminal control";

  // `script` gives the program a pseudo-terminal as its output.
  const CliRun table = Run("logo download' /dev/null", "script -qec '");
  EXPECT_EQ(table.exitCode, 0) << table.output;
  EXPECT_EQ(table.output.find("shop-1: running"), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("NAME    STATE     PROGRESS  MESSAGE"), std::string::npos) << table.output;
  const std::regex doneRow("\rshop-[12]  done          100%  Transmit Done!!\x1b\\[K");
  EXPECT_EQ(std::distance(std::sregex_iterator(table.output.begin(), table.output.end(), doneRow), std::sregex_iterator()) >= 2,
            true)
      << table.output;
  EXPECT_NE(table.output.find("\x1b[3A"), std::string::npos) << "drawn again in place: " << table.output;
  EXPECT_NE(table.output.find("2 printers: 2 Done"), std::string::npos) << table.output;
}

// The playbook of the docs, run by Ansible on this machine as a store host:
// it runs the job on the store's three printers and brings the report back;
// a printer that refuses makes the store a failed host, after its report came.
TEST_F(PrintersRun, TheAnsiblePlaybookRunsTheJobOnTheStoreAndCollectsItsReport) {
  Add("front-desk");
  Add("kitchen");
  Add("back-office", tovek::test::TcpAccept::Refuse);
  WriteText(dir.Path() / "printers.txt", lines);
  const std::string d = dir.Path().string();
  const CliRun run = RunCommand(
      "ANSIBLE_HOME=" + d + "/ansible ANSIBLE_LOCAL_TEMP=" + d + "/ansible/tmp ANSIBLE_NOCOLOR=1 ansible-playbook -c local "
      "-i localhost, " + std::string(std::getenv("TOVEK_SOURCE")) + "/docs/ansible/kestrova-printers.yml -e kestrova_hosts=localhost"
      " -e kestrova_cli=" + std::getenv("TOVEK_BIN") + "/kestrova-cli -e kestrova_printers=" + d + "/printers.txt"
      " -e \"kestrova_options='--root " + d + "/root'\" -e kestrova_remote_report=" + d + "/store.json"
      " -e kestrova_reports=" + d + "/reports </dev/null 2>&1");
  EXPECT_EQ(run.exitCode, 2) << "a failed host: " << run.output;
  EXPECT_NE(run.output.find("failed, Port: back-office"), std::string::npos) << run.output;
  const std::string report = ReadText(dir.Path() / "reports" / "localhost.json");
  EXPECT_NE(report.find("\"job\": \"logo download\""), std::string::npos) << report;
  for (const char* row : {"{\"name\": \"front-desk\"", "{\"name\": \"kitchen\""}) {
    const size_t at = report.find(row);
    ASSERT_NE(at, std::string::npos) << row << "\n" << report;
    EXPECT_EQ(report.compare(report.find("\"outcome\"", at), 17, "\"outcome\": \"Done\""), 0) << report;
  }
  EXPECT_NE(report.find("\"name\": \"back-office\", \"port\": \"" + printers[2]->DevicePath() + "\", \"outcome\": \"Port\""),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace kestrova::test
