// Barcodes and bitmaps end to end: opos-shell calls PrintBarCode, PrintBitmap
// and SetBitmap on the control object, the service object prints on COM2,
// and the virtual printer's capture, log and state show what it got: the
// barcode with its type and data, the raster image, the downloaded bit image
// it stores and prints for ESC |0B to ESC |3B.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "opos_control/tests/e2e_support.h"
#include "platform/testing/hex.h"
#include "simulator/fixture/virtual_printer.h"

namespace {

using opos_test::ProgramRun;
using opos_test::RunTool;

constexpr int kComPort = 2;

using tovek::test::Hex;

// Matches by substring, so a test can name just the start of an entry. An empty log gives false.
bool Logged(tovek::test::VirtualPrinter& printer, const std::string& text) {
  for (const std::string& line : printer.LogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class OposShellImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    registry = folder.File("registry.reg");
    // A fatal failure inside PrepareRegistry returns only from that function; the wrapper makes
    // SetUp stop as well, so no test runs on a half-written registry.
    ASSERT_NO_FATAL_FAILURE(opos_test::PrepareRegistry(registry, kComPort));
    // A 16 x 2 one-bit picture: file row 0 = 00 FF 00 00,
    // row 1 = FF 00 00 00.
    bitmap = folder.File("picture.bmp");
    // 70 bytes are 62 before the pixels plus two rows of 4: 16 one-bit pixels fill 2 bytes, and
    // BMP pads each row to a multiple of 4.
    std::vector<uint8_t> bmp(70, 0);
    const uint8_t header[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 16, 0,
                              0,   0,   2,  0, 0, 0, 1, 0, 1, 0, 0,  0, 0, 0, 8,  0, 0, 0};
    std::copy(std::begin(header), std::end(header), bmp.begin());
    // Pixels start at 62, so 63 is the second byte of file row 0 and 66 the first byte of row 1.
    // The picture is asymmetric, so swapped rows or mirrored columns change the expected bytes.
    bmp[63] = 0xFF;
    bmp[66] = 0xFF;
    // The temporary stream closes the file at the end of this statement, before opos-shell reads
    // it.
    std::ofstream(bitmap, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  }

  // Runs the commands in one shell process and returns the captured bytes as hex. No Close is
  // issued, yet the ESC @ sent as the session ends is still in the result, so expected strings
  // must allow for it.
  std::string Run(const std::vector<std::string>& commands) {
    std::vector<std::string> args = {"--registry", registry, "-e", "Open KX510"};
    for (const std::string& c : commands) {
      args.push_back("-e");
      args.push_back(c);
    }
    ProgramRun run = RunTool("opos-shell", args, "", {"TOVEK_CLOCK_SCALE=4"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(printer.Settle());  // the program has ended: every byte it wrote is on the line
    std::string bytes = Hex(printer.Captured());
    // Cleared so that a second Run in the same test would return its own bytes only.
    printer.ClearCapture();
    return bytes;
  }

  tovek::test::TempFolder folder;
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(kComPort)};
  std::string registry;
  std::string bitmap;
};

TEST_F(OposShellImageTest, PrintBarCodeSendsItsBytesAndThePrinterPrintsTheBarcode) {
  const std::string bytes = Run({"PrintBarCode 2 \"4902720005074\" 104 50 512 -2 -14", "PrintBarCode 2 TEST 110 50 200 -1 -13",
                                 "PrintBarCode 2 \"12\" 105 50 200 -1 -11"});
  EXPECT_EQ(bytes,
            "1B 40 1B 3D 01 1D 68 32 1D 77 05 1B 61 01 1D 48 03 1D 6B 43 0D 34 39 30 32 37 32 30 30 30 35 30 37 34 "
            "1B 40 1B 3D 01 1D 68 32 1D 77 02 1B 61 00 1D 48 00 1D 6B 49 06 7B 42 54 45 53 54 "
            "1B 40 1B 3D 01 1D 68 32 1D 77 02 1B 61 00 1D 48 00 1D 6B 69 "
            "1B 40");
  const auto barcodes = printer.State().barcodes;
  // The third request's bytes stop after 1D 6B 69, without length or data, so only the first two
  // barcodes are checked in the state.
  ASSERT_GE(barcodes.size(), 2u);
  EXPECT_EQ(barcodes[0].type, 67);
  EXPECT_EQ(barcodes[0].data, "4902720005074");
  EXPECT_EQ(barcodes[1].type, 73);
  // The data gains the prefix {B, which makes the length byte 06 for the four letters of TEST.
  EXPECT_EQ(barcodes[1].data, "{BTEST");
  EXPECT_TRUE(Logged(printer, "GS k 73 6 (print barcode")) << "no GS k line in the log";
  for (const std::string& line : printer.LogLines()) EXPECT_EQ(line.find("unknown command"), std::string::npos) << line;
}

TEST_F(OposShellImageTest, PrintBitmapSendsTheRasterImage) {
  const std::string bytes = Run({"PrintBitmap 2 \"" + bitmap + "\" -11 -2"});
  // 04 00 is the width in bytes and 02 00 the height: the padding of each row is sent too, and the
  // rows keep their file order.
  EXPECT_EQ(bytes, "1B 3D 01 1B 61 01 1D 76 30 00 04 00 02 00 00 FF 00 00 FF 00 00 00 1B 40");
  EXPECT_TRUE(Logged(printer, "GS v 0")) << "no raster image in the log";
}

TEST_F(OposShellImageTest, SetBitmapDefinesTheImageThatTheSequencesPrint) {
  const std::string bytes = Run({"SetBitmap 1 2 \"" + bitmap + "\" -11 -2",
                                 "PrintNormal 2 \"\\x1b|0B\\x1b|1B\\x1b|2B\\x1b|3B\"", "SetLogo 1 \"ignored\""});
  // Each byte is a column of 8 dots with the top dot in 0x80. File row 1 starts with FF, so
  // columns 0 to 7 are 40; row 0 has FF in its second byte, so columns 8 to 15 are 80. The row
  // padding contributes the eight zero columns.
  const std::string columns = "40 40 40 40 40 40 40 40 80 80 80 80 80 80 80 80 00 00 00 00 00 00 00 00";
  // In hex text a byte takes three characters: 9 for the three alignment bytes, 12 for 1D 2A 03
  // 01. Only this prefix is compared, because the later commands add bytes of their own.
  EXPECT_EQ(bytes.substr(0, 9 + 12 + columns.size()), "1B 61 01 1D 2A 03 01 " + columns);
  EXPECT_NE(bytes.find("1D 2F 00 1D 2F 03 1D 2F 02 1D 2F 03"), std::string::npos) << bytes;
  const tovek::vprinter::PrinterState state = printer.State();
  EXPECT_EQ(state.bitImage.widthBytes, 3);
  EXPECT_EQ(state.bitImage.heightBytes, 1);
  ASSERT_EQ(state.bitImage.columns.size(), 24u);
  EXPECT_EQ(state.bitImage.columns[0], 0x40);
  EXPECT_EQ(state.bitImage.columns[8], 0x80);
  // The sequences 0B, 1B, 2B and 3B select modes 0, 3, 2 and 3, so 1B and 3B print alike.
  EXPECT_EQ(state.printedBitImages, (std::vector<int>{0, 3, 2, 3}));
}

}  // namespace
