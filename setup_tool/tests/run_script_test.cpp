// scripts/run without a display: the demonstration on the virtual printer,
// run as `make run` runs it, in a temporary run folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup_tool/tests/test_support.h"

namespace kestrova::test {
namespace {

TEST(RunScript, DemonstrationReachesTheVirtualPrinter) {
  const std::filesystem::path bin = std::getenv("TOVEK_BIN");
  const std::filesystem::path source = std::getenv("TOVEK_SOURCE");
  TempFolder dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u KESTROVA_HOME -u KESTROVA_SEED KESTROVA_RUN_DIR='" +
                              dir.Path().string() + "' timeout 120 '" + (source / "scripts/run").string() + "' '" +
                              bin.parent_path().string() + "' </dev/null 2>&1";
  const CliRun run = RunCommand(command);
  const std::string& output = run.output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("kestrova-cli"), std::string::npos) << "says how to run the command line\n" << output;
  EXPECT_NE(output.find("Download Finish !!"), std::string::npos) << output;

  // Everything the demonstration sent was taken in before the printer stopped:
  // the settings download (27 bytes), the whole test page, the download of the
  // three sample logos (FS q 3 with blocks of 384 x 96, 200 x 80 and 64 x 64
  // dots, three 0x00) and the print of logo 1 with its cut.
  const std::vector<uint8_t> capture = ReadBytes(dir.Path() / "capture.bin");
  const std::vector<uint8_t> page = ReadBytes(SeedFolder() / "testpage/rec1.p");
  ASSERT_FALSE(page.empty());
  const size_t logos = 3 + (4 + 48 * 96) + (4 + 25 * 80) + (4 + 8 * 64) + 3;
  const std::vector<uint8_t> print = {0x1C, 0x70, 0x01, 0x00, 0x1D, 0x56, 0x42, 0x00};
  ASSERT_EQ(capture.size(), 27 + page.size() + logos + print.size()) << output;
  EXPECT_EQ(capture[0], 0x1C);
  EXPECT_EQ(capture[1], 0xC6);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), capture.begin() + 27));
  const auto logoStart = capture.begin() + static_cast<std::ptrdiff_t>(27 + page.size());
  EXPECT_EQ(std::vector<uint8_t>(logoStart, logoStart + 3), (std::vector<uint8_t>{0x1C, 0x71, 0x03}));
  EXPECT_TRUE(std::equal(print.begin(), print.end(), capture.end() - static_cast<std::ptrdiff_t>(print.size())));
  EXPECT_NE(output.find("Transmit Done!!"), std::string::npos) << output;
  EXPECT_NE(output.find("Virtual printer log"), std::string::npos) << output;
  EXPECT_NE(output.find("settings record stored"), std::string::npos) << "the printer's log is shown\n" << output;

  // It ends with the receipts the printer drew (the test page, the logo), each a PNG file.
  for (const char* name : {"receipt-0001.png", "receipt-0002.png"}) {
    const std::filesystem::path file = dir.Path() / "receipts" / name;
    EXPECT_NE(output.find("file://" + file.string()), std::string::npos) << output;
    const std::vector<uint8_t> png = ReadBytes(file);
    EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') << file;
  }
}

}  // namespace
}  // namespace kestrova::test
