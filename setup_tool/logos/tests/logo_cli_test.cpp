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
  EXPECT_NE(wrong.output.find("No logo 300: the list holds 1 logo (1)"), std::string::npos) << wrong.output;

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

// A logo number that names no listed logo is refused, naming how many the list
// holds, and one that is no number is bad use; either way nothing is sent or
// written.
TEST_F(LogoCli, NumbersOutsideTheListAndNonNumbersAreRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(Cli("logo list").exitCode, 0);  // the three sample logos
  const std::string png = " --png " + (dir.Path() / "out.png").string();
  struct Case {
    std::string args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"logo print 9", 10, "No logo 9: the list holds 3 logos (1 to 3); nothing was done."},
      {"logo print 0", 10, "No logo 0: the list holds 3 logos (1 to 3)"},
      {"logo print 99999999999", 10, "No logo 99999999999: the list holds 3 logos (1 to 3)"},
      {"logo print abc", 2, "\"abc\" is not all or a logo number"},
      {"logo print 2x", 2, "\"2x\" is not all or a logo number"},
      {"logo preview 0" + png, 10, "No logo 0: the list holds 3 logos (1 to 3)"},
      {"logo preview 4" + png, 10, "No logo 4: the list holds 3 logos (1 to 3)"},
      {"logo preview abc" + png, 2, "\"abc\" is not a logo number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = Cli("--port COM1 " + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("179769"), std::string::npos) << "no number of 300 digits\n" << run.output;
  }
  ASSERT_EQ(Cli("logo clear").exitCode, 0);
  const CliRun empty = Cli("--port COM1 logo print 1");
  EXPECT_EQ(empty.exitCode, 10);
  EXPECT_NE(empty.output.find("No logo 1: the list holds no logos"), std::string::npos) << empty.output;
  EXPECT_TRUE(printer.Settle());
  EXPECT_TRUE(printer.Captured().empty());
  EXPECT_FALSE(fs::exists(dir.Path() / "out.png"));
}

// A file to add that is missing or a folder is said once, naming it and why.
TEST_F(LogoCli, AddOfAFileThatCannotBeReadIsOneMessage) {
  ASSERT_EQ(Cli("logo list").exitCode, 0);
  fs::create_directories(dir.Path() / "pictures.bmp");
  const struct {
    fs::path file;
    const char* why;
  } cases[] = {{dir.Path() / "missing.bmp", "No such file or directory"}, {dir.Path() / "pictures.bmp", "a folder, not a file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const CliRun run = Cli("logo add " + c.file.string());
    EXPECT_EQ(run.exitCode, cli::ExitCodeFor(FailureKind::File));
    EXPECT_EQ(run.output, "The BMP file cannot be read; nothing was added.\n" + c.file.string() + ": " + c.why + "\n");
  }
  EXPECT_NE(Cli("logo list").output.find("Logo Files : 3/255"), std::string::npos);
}

// A logo wider than the print area is added with a warning of what the
// printer leaves out: the widest paper's area without a stored record, the
// stored mode's once there is one.
TEST_F(LogoCli, LogoWiderThanThePrintAreaIsAddedWithAWarning) {
  ASSERT_EQ(Cli("logo clear").exitCode, 0);
  const fs::path wide = Picture("wide.bmp", Blank(640, 8));
  const fs::path half = Picture("half.bmp", Blank(400, 8));
  const fs::path fits = Picture("fits.bmp", Blank(384, 8));
  struct Case {
    fs::path file;
    const char* warning;  // nullptr: none
  };
  const auto added = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file.string());
      const CliRun run = Cli("logo add " + c.file.string());
      EXPECT_EQ(run.exitCode, 0) << run.output;
      if (c.warning) {
        EXPECT_NE(run.output.find(c.warning), std::string::npos) << run.output;
      } else {
        EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
      }
    }
  };
  added({{wide, "warning: wide.bmp is 640 dots wide; the print area of 80 mm paper is 576 dots, so the printer "
                "prints only its first 576 dots across"},
         {half, nullptr}});
  // A stored "2 inch" record: 58 mm paper.
  ASSERT_EQ(Cli("--port COM1 --yes settings download --mode '2 inch'").exitCode, 0);
  added({{half, "warning: half.bmp is 400 dots wide; the print area of 58 mm paper (the stored printer mode) is 384 "
                "dots, so the printer prints only its first 384 dots across"},
         {fits, nullptr}});
  EXPECT_NE(Cli("logo list").output.find("Logo Files : 4/255"), std::string::npos);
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
