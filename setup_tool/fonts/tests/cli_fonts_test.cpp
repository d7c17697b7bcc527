// kestrova-cli's code page, font, compound, firmware and maintenance commands
// run as a real program against the virtual printer: its serial side on a
// pseudo-terminal mapped to COM1, or its parallel printer as the register
// layer's plugin.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "escpos/download.h"
#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/fonts/maintenance.h"
#include "setup_tool/fonts/tests/transfer_support.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class CliFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    printer.SetProgrammingMs(50);
    ASSERT_TRUE(root.Prepare(SeedFolder()));
  }
  // The tool's waits run 10 times faster; the printer programs in 50 ms.
  CliRun Run(const std::string& args, const std::string& env = "") {
    return RunCli("TOVEK_CLOCK_SCALE=10 " + env, "--root " + dir.Path().string() + " " + args);
  }
  std::string ParallelPlugin() { return ParallelPluginEnv(dir.Path() / "lpt.bin"); }
  CodePageTable Stored() {
    CodePageTable table{};
    EXPECT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, table)));
    return table;
  }

  TempFolder dir;
  tovek::DataRoot root{dir.Path()};
  tovek::test::VirtualPrinter printer;
};

TEST_F(CliFonts, SetThenDownloadSendsTheTableAndStoresItOnlyAfterwards) {
  CliRun run = Run("--yes codepage set 3 PC858 19");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("4th   19    PC858"), std::string::npos) << run.output;
  EXPECT_EQ(Stored(), DefaultCodePageTable());  // not stored yet
  run = Run("codepage show");
  EXPECT_NE(run.output.find("Pending"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Model name: \"KX510\""), std::string::npos) << run.output;

  run = Run("font build --out " + (dir.Path() / "image.bin").string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Bytes image = ReadBytes(dir.Path() / "image.bin");
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_EQ(image[0xF0C3], 19);
  EXPECT_TRUE(printer.Captured().empty());

  run = Run("--port COM1 codepage download");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Undata Finish !!"), std::string::npos);
  EXPECT_NE(run.output.find("Status : Transfer Data"), std::string::npos) << run.output;
  Bytes wire = EntryWire(0xC7);
  for (uint8_t b : image) wire.push_back(b);
  for (uint8_t b : {0x1D, 0x49, 0x01, 0x1B, 0x88}) wire.push_back(b);
  ASSERT_TRUE(printer.WaitForBytes(wire.size()));
  EXPECT_EQ(printer.Captured(), wire);
  EXPECT_EQ(printer.State().fontImage, image);
  EXPECT_EQ(Stored()[3], (CodePageRow{"19", "PC858"}));
  EXPECT_FALSE(fs::exists(root.Resolve(kPendingTablePath)));
}

TEST_F(CliFonts, FontDownloadOverTheParallelLink) {
  const CliRun run = Run("--parallel LPT1 codepage download", ParallelPlugin());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Bytes image = ReadBytes(root.Resolve(kBuildCopyPath));
  Bytes wire = EntryWire(0xC7);
  for (auto it = image.rbegin(); it != image.rend(); ++it) wire.push_back(*it);
  wire.push_back(0x1B), wire.push_back(0x88);
  EXPECT_EQ(ReadBytes(dir.Path() / "lpt.bin"), wire);
  EXPECT_NE(run.output.find("Status : Programming    99%"), std::string::npos) << run.output;
}

TEST_F(CliFonts, BadInputIsRefusedWithItsFileAndSendsNothing) {
  struct Case {
    const char* name;
    std::string args;
    int exitCode;
    std::string output;
  };
  Bytes shortFirm(escpos::kFirmwareImageSize - 1, 0);
  WriteBytes(dir.Path() / "short.firm", shortFirm);
  WriteBytes(dir.Path() / "wrong.code", {1, 2, 3});
  const std::string pc865 = root.Resolve(CodePageFilePath("PC865")).string();
  const std::vector<Case> cases = {
      {"unknownCodePage", "--yes codepage set 2 NOPE", 7, "No code page file " + root.Resolve(CodePageFilePath("NOPE")).string()},
      {"codePageNameWithFolders", "--yes codepage set 1 ../../x", 10,
       "\"../../x\" is not a code page name: a name is that of a file NAME.CP in " +
           root.Resolve(kCodePageFolder).string()},
      {"codePageNameEmpty", "--yes codepage set 1 ''", 10, "\"\" is not a code page name"},
      {"repeated", "--yes codepage set 2 PC858 1", 10, "Error !! 2nd & 3rd Position is repeated !!"},
      {"rowZeroPosition", "--yes codepage set 0 PC858 7", 10, "The 1st row's position stays 0"},
      {"badRow", "codepage set 9 PC858", 2, "ROW must be 0 to 5"},
      {"shortFirmware", "--yes firmware update " + (dir.Path() / "short.firm").string(), 7,
       "File Error !!\n" + (dir.Path() / "short.firm").string() + ": 196607 bytes"},
      {"unknownCompound", "--yes compound download " + (dir.Path() / "wrong.code").string(), 7,
       "not a compound font file"},
      {"compoundParallel", "--yes --parallel LPT1 compound download ex_Korean.code", 11, kCompoundSerialOnlyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
  }
  // A code page file without its Font B marker stops the download.
  const Bytes good = ReadBytes(pc865);
  std::string text(good.begin(), good.end());
  text.replace(text.find("[FONT B]"), 8, "[FONT Z]");
  WriteBytes(pc865, Bytes(text.begin(), text.end()));
  const CliRun run = Run("codepage download");
  EXPECT_EQ(run.exitCode, 7) << run.output;
  EXPECT_NE(run.output.find("Code page file " + pc865 + ": no \"[FONT B]\""), std::string::npos) << run.output;
  EXPECT_TRUE(printer.Captured().empty());
  EXPECT_EQ(Stored(), DefaultCodePageTable());
}

TEST_F(CliFonts, CompoundDownloadOfAShippedFile) {
  const CliRun run = Run("--yes compound download ex_SimplifiedChinese.code");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Undata Finish !!!!"), std::string::npos);
  const Bytes font = ReadBytes(root.Resolve(kCodePageFolder) / "ex_SimplifiedChinese.code");
  const Bytes sent = CompoundBlocks(font, font.size());
  ASSERT_TRUE(printer.WaitForBytes(4 + sent.size()));
  EXPECT_EQ(printer.State().compoundFont, font);
  EXPECT_EQ(ReadBytes(root.Resolve(kMirrorFilePath)), sent);
}

TEST_F(CliFonts, FirmwareUpdateWithAndWithoutTheMalfunctionOption) {
  Bytes image = FirmwareImage(13);
  const std::string firm = (dir.Path() / "new.firm").string();
  WriteBytes(firm, image);
  CliRun run = Run("--yes firmware update " + firm);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size() + 5));
  EXPECT_EQ(printer.State().firmwareImage, image);

  // A printer whose firmware is lost: its loader answers when the port opens.
  auto settings = printer.Engine().Settings();
  settings.malfunction = true;
  printer.SetSettings(settings);
  printer.ClearCapture();
  image[0] ^= 0xFF;
  WriteBytes(firm, image);
  run = Run("--yes firmware update --ignore-malfunction " + firm);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(printer.WaitForBytes(image.size() + 5));
  const Bytes captured = printer.Captured();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), captured.begin()));  // no entry command first
  EXPECT_EQ(printer.State().firmwareImage, image);
}

TEST_F(CliFonts, ProgrammerImageAndCompare) {
  const std::string source = (dir.Path() / "src.firm").string();
  WriteBytes(source, Bytes(escpos::kFirmwareImageSize, 0x77));
  CliRun run = Run("--yes maintenance program-image " + source);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Bytes image = ReadBytes(root.Resolve(kProgrammerImagePath));
  ASSERT_EQ(image.size(), 0x40000u);
  EXPECT_EQ(image[0x2FFFF], 0x77);
  EXPECT_EQ(Bytes(image.begin() + 0x30000, image.end()), ReadBytes(root.Resolve(kBuildCopyPath)));
  WriteBytes(source, Bytes(escpos::kFirmwareImageSize + 1, 0x77));
  run = Run("--yes maintenance program-image " + source + " --out " + (dir.Path() / "x.a79").string());
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_NE(run.output.find("front file error"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir.Path() / "x.a79"));

  Bytes one(40, 0), two = one;
  two[0x1A] = 1, two[0x27] = 2;
  WriteBytes(dir.Path() / "1", one);
  WriteBytes(dir.Path() / "2", two);
  run = Run("maintenance compare " + (dir.Path() / "1").string() + " " + (dir.Path() / "2").string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "0x1A\n0x27\n");
  run = Run("maintenance compare " + (dir.Path() / "1").string() + " " + (dir.Path() / "1").string());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace kestrova::test
