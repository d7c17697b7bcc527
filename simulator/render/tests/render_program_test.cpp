// The vprinter program rendering: `vprinter --render DIR` writes one PNG a
// cut and the page in progress at the control command render; `vprinter
// render CAPTURE --out DIR` does the same offline and lists what it did not
// draw. The files are read back with libpng: black dots on white, a grey cut
// mark under a cut receipt. A logo that kestrova-cli downloads and prints
// comes out as its BMP's picture, dot for dot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/raw_file.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "simulator/render/tests/render_support.h"
#include "simulator/tests/vprinter_child.h"

namespace tovek::vprinter::test {
namespace {

std::string Slurp(const std::string& path) { return tovek::ReadFileText(path); }

// Waits (at most 10 s of real time) until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (Slurp(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string Ctl(const std::string& socket, const std::string& command, const std::string& errFile) {
  Running ctl({"ctl", socket, command}, errFile);
  std::string reply = ctl.Read(false);
  ctl.Exit();
  return reply;
}

const Bytes kTwoReceiptsAndAPage = Cat({B("Hello\n"), {0x1D, 'V', 0}, B("Second\n"), {0x1B, '@'}, B("still second\n"),
                                        {0x1D, 'V', 66, 0}, B("in progress\n")});

// The grey cut mark is the last row of a cut receipt; black dots above it.
void ExpectReceiptFile(const std::string& path, int width, int rows, bool cut) {
  SCOPED_TRACE(path);
  const auto png = ReadPng(path);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, width);
  ASSERT_EQ(png->height, rows + (cut ? 1 : 0));
  int black = 0, grey = 0;
  for (int y = 0; y < png->height; ++y) {
    for (int x = 0; x < png->width; ++x) {
      const uint8_t v = png->grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      ASSERT_TRUE(v == 0 || v == 255 || (y == rows && v > 60 && v < 200)) << x << "," << y << " is " << int(v);
      black += v == 0;
      grey += v != 0 && v != 255;
    }
  }
  EXPECT_GT(black, 50);
  if (cut) {
    EXPECT_GT(grey, width / 2) << "a dashed grey row";
    EXPECT_LT(grey, width);
  } else {
    EXPECT_EQ(grey, 0);
  }
}

TEST(VprinterRender, WritesAPngPerCutAndThePageInProgressOnRequest) {
  tovek::test::TempFolder dir;
  const std::string receipts = dir.File("receipts"), socket = dir.File("ctl.sock"), log = dir.File("printer.log"),
                    err = dir.File("err.txt");
  Running printer({"--render", receipts, "--control", socket, "--log", log}, err);
  const std::string device = printer.Read(true);
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << Slurp(err);
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device, {115200})));
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(kTwoReceiptsAndAPage)));
  ASSERT_TRUE(WaitForText(log, "text \"in progress\"")) << Slurp(log);
  EXPECT_EQ(Ctl(socket, "render", err).rfind("receipt " + receipts + "/receipt-0003.png written (640 x 30 dots)", 0), 0u);
  EXPECT_EQ(Ctl(socket, "render", err), "nothing printed since the last receipt\n");
  line.Close();
  ::kill(printer.pid, SIGTERM);
  EXPECT_EQ(printer.Exit(), 0);

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(receipts)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"receipt-0001.png", "receipt-0002.png", "receipt-0003.png"}));
  ExpectReceiptFile(receipts + "/receipt-0001.png", 640, 30, true);
  ExpectReceiptFile(receipts + "/receipt-0002.png", 640, 60, true);
  ExpectReceiptFile(receipts + "/receipt-0003.png", 640, 30, false);
  EXPECT_EQ(Slurp(log).find("receipt-0004"), std::string::npos) << "nothing printed after the flush";
}

TEST(VprinterRender, RendersACaptureOfflineAndSaysWhatItDidNotDraw) {
  tovek::test::TempFolder dir;
  const std::string capture = dir.File("capture.bin"), out = dir.File("out"), err = dir.File("err.txt");
  const Bytes bytes = Cat({kTwoReceiptsAndAPage, {0x1D, '(', 'A', 2, 0, 0, 2}});
  std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Running render({"render", capture, "--out", out, "--paper", "58mm"}, err);
    const std::string listed = render.Read(false);
    EXPECT_EQ(render.Exit(), 0);
    // A second render of the same capture numbers on after the first one's files.
    const int first = round == 1 ? 1 : 4;
    std::string expected;
    for (int n = first; n < first + 3; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/receipt-%04d.png", n);
      expected += out + name + "\n";
    }
    EXPECT_EQ(listed, expected);
    EXPECT_NE(Slurp(err).find("vprinter render: GS ( A 2 0 0 2 (test print; not drawn)"), std::string::npos)
        << Slurp(err);
  }
  ExpectReceiptFile(out + "/receipt-0002.png", 464, 60, true);
  EXPECT_NE(Slurp(out + "/render.log").find("text \"still second\""), std::string::npos);

  Running bad({"render", capture, "--out", out, "--paper", "57mm"}, err);
  bad.Read(false);
  EXPECT_EQ(bad.Exit(), 2);
  EXPECT_NE(Slurp(err).find("--paper"), std::string::npos) << Slurp(err);
}

// --profile chooses what the printer holds, for the printer and offline: the
// kx510 says the commands of other dialects it does not know and lacks the
// Cyrillic table, the generic profile draws both.
TEST(VprinterRender, TakesItsProfile) {
  tovek::test::TempFolder dir;
  const std::string capture = dir.File("capture.bin"), err = dir.File("err.txt");
  const Bytes bytes = Cat({{0x1B, 't', 17}, {0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}, {0x1B, '4'}, B("x\n"), {0x1D, 'V', 0}});
  std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  for (const std::string profile : {"kx510", "generic"}) {
    SCOPED_TRACE(profile);
    const std::string out = dir.File(profile);
    Running render({"render", capture, "--out", out, "--profile", profile}, err);
    EXPECT_EQ(render.Read(false), out + "/receipt-0001.png\n");
    EXPECT_EQ(render.Exit(), 0);
    const bool generic = profile == "generic";
    EXPECT_EQ(Slurp(err), generic ? "" : "vprinter render: ESC 4 (italic on; a line-mode printers' command that the kx510 "
                                         "profile does not know: ignored; not drawn)\n");
    EXPECT_NE(Slurp(out + "/render.log").find(generic ? "text \"Привет\"" : "no code page has position 17"),
              std::string::npos);
  }
  // The printer itself, with a receipt drawn as the generic profile draws it.
  const std::string receipts = dir.File("receipts"), log = dir.File("printer.log");
  Running printer({"--profile", "generic", "--render", receipts, "--log", log}, err);
  const std::string device = printer.Read(true);
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << Slurp(err);
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device, {115200})));
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(bytes)));
  ASSERT_TRUE(WaitForText(log, "receipt-0001.png written")) << Slurp(log);
  line.Close();
  ::kill(printer.pid, SIGTERM);
  EXPECT_EQ(printer.Exit(), 0);
  EXPECT_EQ(Slurp(log).find("does not know"), std::string::npos);
  EXPECT_NE(Slurp(log).find("text \"Привет\""), std::string::npos);
  const auto drawn = ReadPng(receipts + "/receipt-0001.png"), offline = ReadPng(dir.File("generic") + "/receipt-0001.png");
  ASSERT_TRUE(drawn && offline);
  EXPECT_EQ(drawn->grey, offline->grey);

  Running bad({"render", capture, "--out", dir.File("bad"), "--profile", "kx520"}, err);
  bad.Read(false);
  EXPECT_EQ(bad.Exit(), 2);
  EXPECT_NE(Slurp(err).find("--profile"), std::string::npos) << Slurp(err);
}

std::vector<std::string> PngFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") files.push_back(entry.path().filename());
  }
  std::sort(files.begin(), files.end());
  return files;
}

uint64_t FolderBytes(const std::string& folder) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") total += entry.file_size();
  }
  return total;
}

// A few bytes feed metres of paper: one run writes no more receipts and no
// more bytes of files than its bounds, and the log says where it stopped.
TEST(VprinterRender, ARunWritesNoMoreThanItsBounds) {
  tovek::test::TempFolder dir;
  const std::string capture = dir.File("capture.bin"), err = dir.File("err.txt");
  Bytes bytes;
  for (int i = 0; i < 12; ++i) bytes = Cat({bytes, B("receipt " + std::to_string(i) + "\n"), {0x1D, 'V', 0}});
  std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto render = [&](const std::string& out, std::vector<std::string> bound) {
    std::vector<std::string> args = {"render", capture, "--out", out};
    args.insert(args.end(), bound.begin(), bound.end());
    Running run(args, err);
    run.Read(false);
    EXPECT_EQ(run.Exit(), 0) << Slurp(err);
  };

  const std::string byCount = dir.File("by-count");
  render(byCount, {"--max-receipts", "3"});
  EXPECT_EQ(PngFiles(byCount), (std::vector<std::string>{"receipt-0001.png", "receipt-0002.png", "receipt-0003.png"}));
  const std::string log = Slurp(byCount + "/render.log");
  EXPECT_NE(log.find("receipt not written: the bound of 3 receipts a run is reached; no more receipts are written in "
                     "this run"),
            std::string::npos)
      << log;
  EXPECT_NE(Slurp(err).find("no more receipts are written"), std::string::npos) << "the listing says so";

  // Room for two and a half receipts of the same size.
  const uint64_t one = FolderBytes(byCount) / 3;
  const std::string byBytes = dir.File("by-bytes");
  render(byBytes, {"--max-bytes", std::to_string(one * 5 / 2)});
  EXPECT_EQ(PngFiles(byBytes).size(), 2u);
  EXPECT_LE(FolderBytes(byBytes), one * 5 / 2);
  EXPECT_NE(Slurp(byBytes + "/render.log").find("beyond the bound of " + std::to_string(one * 5 / 2)),
            std::string::npos);

  // The printer's own --render, bounded the same way.
  const std::string live = dir.File("live"), printerLog = dir.File("printer.log");
  Running printer({"--render", live, "--render-max-receipts", "1", "--log", printerLog}, err);
  const std::string device = printer.Read(true);
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << Slurp(err);
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device, {115200})));
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(kTwoReceiptsAndAPage)));
  EXPECT_TRUE(WaitForText(printerLog, "the bound of 1 receipt a run is reached")) << Slurp(printerLog);
  line.Close();
  ::kill(printer.pid, SIGTERM);
  EXPECT_EQ(printer.Exit(), 0);
  EXPECT_EQ(PngFiles(live), std::vector<std::string>{"receipt-0001.png"});
}

// A logo from the setup tool to the paper: kestrova-cli converts the data
// root's first sample logo (a 1-bit BMP) and downloads it with FS q, prints
// it with FS p on the same virtual printer, and the receipt shows the BMP's
// picture dot for dot (a 0 bit printed) at the start of the print area.
TEST(VprinterRender, ALogoFromTheSetupToolPrintsItsBmpDotForDot) {
  tovek::test::TempFolder dir;
  const std::string receipts = dir.File("receipts"), root = dir.File("root"), err = dir.File("err.txt");
  const std::string cli = std::string(std::getenv("TOVEK_BIN") ? std::getenv("TOVEK_BIN") : ".") + "/kestrova-cli";
  ::setenv("KESTROVA_SEED", (ShareDir() + "/kestrova").c_str(), 1);
  Running run({"--com", "1", "--render", receipts, "--", "bash", "-c",
               "\"$0\" --root \"$1\" --port COM1 logo download && \"$0\" --root \"$1\" --port COM1 logo print 1", cli,
               root},
              err);
  const std::string output = run.Read(false);
  ASSERT_EQ(run.Exit(), 0) << output << Slurp(err);

  // Logo 1 of the list the data root was seeded with.
  const std::string list = Slurp(root + "/Logo_Path");
  const size_t open = list.find("1,\""), close = list.find('"', open + 3);
  ASSERT_NE(close, std::string::npos) << list;
  const Bytes bmp = ReadFileBytes(list.substr(open + 3, close - open - 3));
  ASSERT_GT(bmp.size(), 62u);
  auto u32 = [&](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
  const int offBits = u32(10), width = u32(18), height = u32(22), stride = (width + 31) / 32 * 4;
  ASSERT_EQ(bmp[28], 1) << "a 1-bit BMP";
  ASSERT_GE(bmp.size(), static_cast<size_t>(offBits + stride * height));
  auto bmpDot = [&](int x, int y) {  // bottom-up rows; a 0 bit is a printed dot
    return !(bmp[static_cast<size_t>(offBits + (height - 1 - y) * stride + x / 8)] & (0x80 >> (x % 8)));
  };

  const auto png = ReadPng(receipts + "/receipt-0001.png");
  ASSERT_TRUE(png) << Slurp(err);
  const int paperWidth = 640, left = 32;
  ASSERT_EQ(png->width, paperWidth);
  ASSERT_EQ(png->height, (height + 7) / 8 * 8 + 1) << "the logo's rows and the cut mark";
  int printed = 0;
  for (int y = 0; y + 1 < png->height; ++y) {
    for (int x = 0; x < paperWidth; ++x) {
      const bool dot = png->grey[static_cast<size_t>(y * paperWidth + x)] == 0;
      const int lx = x - left;
      const bool expected = lx >= 0 && lx < width && y < height && bmpDot(lx, y);
      ASSERT_EQ(dot, expected) << "dot " << x << "," << y;
      printed += dot;
    }
  }
  EXPECT_GT(printed, 500) << "the logo has a picture";
}

}  // namespace
}  // namespace tovek::vprinter::test
