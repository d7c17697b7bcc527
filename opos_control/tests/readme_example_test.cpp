// The OPOS example of README.md, run as a reader would run it: its lines,
// from the virtual printer's shell to the last opos-shell call, in a home
// folder of its own. It must come to its end and print what the text says.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "opos_control/tests/e2e_support.h"
#include "platform/testing/temp_folder.h"

namespace {

// The lines of the code block under the heading, without its fences.
std::vector<std::string> Block(const std::string& text, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(text.find(heading) == std::string::npos ? text.size() : text.find(heading)));
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside) break;
      inside = true;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(ReadmeExample, OposDeviceBlockRunsToItsEndOnTheVirtualPrinter) {
  std::ifstream file(opos_test::SourcePath("README.md"));
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<std::string> block = Block(text.str(), "### Configuring an OPOS device");
  // The block opens the printer's shell and ends by leaving it.
  ASSERT_GE(block.size(), 3u);
  const std::vector<std::string> first = Words(block.front());
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.front(), "build/bin/vprinter") << block.front();
  ASSERT_EQ(first.back(), "bash") << block.front();
  EXPECT_EQ(block.back(), "exit");

  // The build the test runs in stands for build/; ~ is a home of its own.
  const std::string bin = opos_test::BinPath("");
  const std::string build = bin.substr(0, bin.rfind("/bin/"));
  tovek::test::TempFolder home;
  // The block runs at the real pace: waitdrawer reads the printer's answer
  // its delay (500 ms) after asking, as on a real line.
  std::string script = "export HOME='" + home.Path().string() + "'\n" +
                       "unset TOVEK_REGISTRY TOVEK_PORTS XDG_CONFIG_HOME TOVEK_CLOCK_SCALE\ncd '" +
                       opos_test::SourcePath("") + "'\n";
  const std::regex buildPath(R"((^|[\s'"])build/)");
  for (size_t i = 1; i < block.size(); ++i) script += std::regex_replace(block[i], buildPath, "$1" + build + "/") + "\n";
  const std::vector<std::string> printerArgs(first.begin() + 1, first.end());
  const opos_test::ProgramRun run = opos_test::RunTool("vprinter", printerArgs, script, {}, 60000);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const char* line : {"ClaimDevice -> 0 (ResultCode 0)", "RecLineChars -> ", "PrintNormal -> 0 (ResultCode 0)",
                           "kick -> 1 (the pulse is written, the serial port closed again)",
                           "waitdrawer -> 22 (0x16: the drawer is closed)", "CheckHealth -> 0 (ResultCode 0)"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out << run.err;
  }
}

}  // namespace
