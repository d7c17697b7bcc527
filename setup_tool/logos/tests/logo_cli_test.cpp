// kestrova-cli logo ... run as a real program: on a data root it seeds itself,
// against the virtual printer on a pseudo-terminal mapped to COM1, or loaded
// as the parallel register layer's plugin.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/logos/logo_transfer.h"
#include "setup_tool/logos/tests/logo_fixtures.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

class LogoCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(printer.Ok()) << printer.Error(); }
  CliRun Cli(const std::string& args, const std::string& env = "") {
    return RunCli(env, "--root '" + root.string() + "' " + args);
  }
  fs::path Picture(const std::string& name, const BmpPicture& p) {
    const fs::path path = dir.Path() / name;
    WriteBytes(path, MakeBmp(p));
    return path;
  }

  TempFolder dir;
  fs::path root = dir.Path() / "root";
  tovek::test::VirtualPrinter printer;
};

TEST_F(LogoCli, NewRootListsTheSampleLogosAndDownloadsThem) {
  const CliRun list = Cli("logo list");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("1    corner_grocery.bmp  4670    384 x 96    " + (root / "logos" / "corner_grocery.bmp").string()),
            std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("Logo Files : 3/255\nLogo Total Size: 7k/128k\n"), std::string::npos) << list.output;

  const CliRun download = Cli("logo download");
  ASSERT_EQ(download.exitCode, 0) << download.output;
  EXPECT_NE(download.output.find(kTransmitDoneText), std::string::npos) << download.output;
  // FS q 3, three blocks of 8 x and y bytes: 384 x 96, 200 x 80 (x = 25), 64 x 64.
  const size_t wire = 3 + (4 + 8 * 48 * 12) + (4 + 8 * 25 * 10) + (4 + 8 * 8 * 8) + 3;
  ASSERT_TRUE(printer.WaitForBytes(wire));
  const std::vector<uint8_t> got = printer.Captured();
  ASSERT_EQ(got.size(), wire);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 7), (std::vector<uint8_t>{0x1C, 0x71, 3, 48, 0, 12, 0}));
  const auto state = printer.State();
  ASSERT_EQ(state.logos.size(), 3u);
  EXPECT_EQ(state.logos[1].widthBytes, 25);
  EXPECT_EQ(state.logos[2].heightBytes, 8);
  EXPECT_TRUE(printer.WaitForLog("FS q 3 images (384x96, 200x80, 64x64)"));
}

TEST_F(LogoCli, AddClearPreviewAndPrintWithTheWindowsChecksAndTexts) {
  ASSERT_EQ(Cli("logo clear").exitCode, 0);
  EXPECT_EQ(fs::file_size(root / "Logo_Path"), 0u);

  const fs::path diagonal = Picture("diagonal.bmp", Diagonal());
  const CliRun added = Cli("logo add " + diagonal.string());
  EXPECT_EQ(added.exitCode, 0) << added.output;
  EXPECT_NE(added.output.find("Logo Files : 1/255"), std::string::npos) << added.output;
  WriteBytes(dir.Path() / "text.bmp", {'h', 'i'});
  const CliRun refused = Cli("logo add " + (dir.Path() / "text.bmp").string());
  EXPECT_EQ(refused.exitCode, cli::ExitCodeFor(FailureKind::Refused));
  EXPECT_NE(refused.output.find(kNotBmpText), std::string::npos) << refused.output;
  const CliRun quoted = Cli("logo add '" + Picture("say \"hi\".bmp", Diagonal()).string() + "'");
  EXPECT_EQ(quoted.exitCode, cli::ExitCodeFor(FailureKind::Refused));
  EXPECT_NE(quoted.output.find("double quotation mark"), std::string::npos) << quoted.output;

  const CliRun preview = Cli("logo preview 1 --png " + (dir.Path() / "1.png").string());
  EXPECT_EQ(preview.exitCode, 0) << preview.output;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.Path() / "1.png").c_str()));
  EXPECT_EQ(image.width, 8u);
  EXPECT_EQ(image.height, 8u);
  png_image_free(&image);

  ASSERT_EQ(Cli("logo print all").exitCode, 0);
  ASSERT_EQ(Cli("logo print 1").exitCode, 0);
  const std::vector<uint8_t> prints = {0x1C, 0x70, 1, 0, 0x1D, 0x56, 0x42, 0, 0x1C, 0x70, 1, 0, 0x1D, 0x56, 0x42, 0};
  ASSERT_TRUE(printer.WaitForBytes(prints.size()));
  EXPECT_EQ(printer.Captured(), prints);
  const CliRun wrong = Cli("logo print 300");
  EXPECT_EQ(wrong.exitCode, cli::ExitCodeFor(FailureKind::Refused));
  EXPECT_NE(wrong.output.find("\"300\" is not a logo number from 0 to 255"), std::string::npos) << wrong.output;

  // A listed file changed since it was added: named, and nothing is sent.
  printer.ClearCapture();
  WriteBytes(diagonal, MakeBmp(Blank(16, 16)));
  const CliRun changed = Cli("logo download");
  EXPECT_EQ(changed.exitCode, cli::ExitCodeFor(FailureKind::File));
  EXPECT_NE(changed.output.find("Logo 1 (" + diagonal.string() + ") has changed since it was added"),
            std::string::npos)
      << changed.output;
  EXPECT_FALSE(printer.WaitForBytes(1, 200));
}

TEST_F(LogoCli, DownloadOverTheParallelLinkSendsNoTrailer) {
  ASSERT_EQ(Cli("logo clear").exitCode, 0);
  ASSERT_EQ(Cli("logo add " + Picture("d.bmp", Diagonal()).string()).exitCode, 0);
  ASSERT_EQ(Cli("logo add " + Picture("n.bmp", NineWide()).string()).exitCode, 0);
  const fs::path capture = dir.Path() / "parallel.bin";
  const CliRun run = Cli("--parallel LPT1 logo download", ParallelPluginEnv(capture));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<uint8_t> wire = {0x1C, 0x71, 0x02};
  const std::vector<uint8_t> image = TwoLogoImage();
  wire.insert(wire.end(), image.begin(), image.end());
  EXPECT_EQ(ReadBytes(capture), wire);
}

}  // namespace
}  // namespace kestrova::test
