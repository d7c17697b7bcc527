// What each scenario makes the printer receive, end to end: Ostrel, the real
// control object and service object, the simulated parallel printer at LPT1.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/opos/opos_constants.h"
#include "test_program/event_queue.h"
#include "test_program/ostrel_session.h"
#include "test_program/tests/ostrel_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ostrel::Scenario;
using ostrel_test::Hex;
using ostrel_test::RecordingControl;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Blanks(int n) { return Bytes(static_cast<size_t>(n), ' '); }

// PrintNormal in map mode 4: select the printer, recover from an error, the
// text with its escape sequences translated, the style reset.
Bytes PrintNormal(const Bytes& body) {
  return Bytes{0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02} + body +
         Bytes{0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00};
}
const Bytes kNormal = {0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00,
                       0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00, 0x1B, 0x21, 0x00};  // ESC |N
Bytes Feed(int units) { return {0x1D, 0x50, 0x00, 0x00, 0x1B, 0x4A, static_cast<uint8_t>(units)}; }  // ESC |nuF

// PrintBarCode: initialise, select, height 50, module width, centred, text position, GS k with a length.
Bytes BarCode(uint8_t module, uint8_t textPosition, uint8_t type, const std::string& data) {
  return Bytes{0x1B, 0x40, 0x1B, 0x3D, 0x01, 0x1D, 0x68, 0x32, 0x1D, 0x77, module, 0x1B, 0x61, 0x01,
               0x1D, 0x48, textPosition, 0x1D, 0x6B, type, static_cast<uint8_t>(data.size())} +
         Text(data);
}

// The picture of a 1-bit BMP as rows of dots, top row first (a 0 bit is a dot).
std::vector<std::vector<bool>> BmpDots(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const Bytes bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
  const int width = u32(18), height = u32(22);
  const size_t offset = u32(10), stride = (static_cast<size_t>(width) + 31) / 32 * 4;
  std::vector<std::vector<bool>> dots(static_cast<size_t>(height), std::vector<bool>(static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    const size_t row = offset + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) dots[y][x] = ((bmp[row + x / 8] >> (7 - x % 8)) & 1) == 0;
  }
  return dots;
}

class ScenarioBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(control.ok());
    session.Initialise(events);
    ASSERT_TRUE(session.Open("KX510")) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    events.RunPending();
    openBytes = world.TakeBytes();
    ui.boxes.clear();
  }

  ostrel_test::OstrelWorld world;
  ostrel_test::InterposedControl control;
  ostrel_test::RecordingUi ui;
  ostrel::EventQueue events;
  ostrel::COPOSPOSPrinter printer;
  ostrel::OstrelSession session{printer, ui, ostrel_test::FixedNow};
  Bytes openBytes;
};

TEST_F(ScenarioBytesTest, OpenClaimsAndDownloadsTheBitmap) {
  // ClaimDevice, then SetBitmap of 123.bmp (120 x 40): centred, GS * with
  // x = 120 / 8 + 1 = 16 bytes and y = 5 bands, then the dots by columns.
  const Bytes head = {0x1B, 0x3D, 0x01, 0x1B, 0x40, 0x1B, 0x61, 0x01, 0x1D, 0x2A, 0x10, 0x05};
  ASSERT_GE(openBytes.size(), head.size());
  EXPECT_EQ(Hex(Bytes(openBytes.begin(), openBytes.begin() + static_cast<long>(head.size()))), Hex(head));
  ASSERT_EQ(openBytes.size(), head.size() + 8 * 16 * 5);
  const auto dots = BmpDots("123.bmp");
  for (int column = 0; column < 8 * 16; ++column) {
    for (int band = 0; band < 5; ++band) {
      const uint8_t byte = openBytes[head.size() + static_cast<size_t>(column * 5 + band)];
      for (int bit = 0; bit < 8; ++bit) {
        const int y = band * 8 + bit;
        // The last byte of a row keeps only the image's own pixels (120 = 15 whole bytes).
        const bool dot = column < 120 && dots[y][column];
        EXPECT_EQ(((byte >> (7 - bit)) & 1) != 0, dot) << "column " << column << " row " << y;
      }
    }
  }
}

TEST_F(ScenarioBytesTest, Receipt) {
  session.Run(Scenario::Receipt);
  const Bytes expected =
      PrintNormal({0x1D, 0x2F, 0x03}) +  // ESC |1B: the downloaded image, quadruple size
      BarCode(3, 2, 0x44, "48247320") +  // EAN-8, 72 mm: module 3, text below
      PrintNormal(Feed(50)) + PrintNormal(kNormal + Text("123xxstreet,xxxcity,xxxxstate \n")) +
      PrintNormal(Bytes{0x1B, 0x61, 0x02} + Text("TEL 9999-99-9999   C#2\n")) + PrintNormal(Feed(20)) +
      PrintNormal(Bytes{0x1B, 0x61, 0x01} + Text("March 05, 2024  PM 02:07\n")) + PrintNormal(Feed(50)) +
      // 58 characters a line.
      PrintNormal(Text("apples") + Blanks(46) + Text("$10.00\n")) +
      PrintNormal(Text("grapes") + Blanks(46) + Text("$20.00\n")) +
      PrintNormal(Text("bananas") + Blanks(45) + Text("$30.00\n")) +
      PrintNormal(Text("lemons") + Blanks(46) + Text("$40.00\n")) +
      PrintNormal(Text("oranges") + Blanks(45) + Text("$50.00\n")) + PrintNormal(Feed(20)) +
      PrintNormal(Bytes{0x1B, 0x47, 0x01} + Text("Before adding tax") + Blanks(34) + Text("$150.00\n")) +
      PrintNormal(kNormal + Bytes{0x1B, 0x2D, 0x01} + Text("tax   5.0%") + Blanks(43) + Text("$7.50\n")) +
      // Double wide: 29 characters.
      PrintNormal(kNormal + Bytes{0x1B, 0x47, 0x01, 0x1B, 0x21, 0x20} + Text("total") + Blanks(17) +
                  Text("$157.50\n")) +
      PrintNormal(kNormal + Text("Customer's payment") + Blanks(33) + Text("$200.00\n")) +
      PrintNormal(Text("Change") + Blanks(46) + Text("$42.50\n")) + PrintNormal(Feed(50)) +
      BarCode(5, 2, 0x43, "4902720005074") +  // EAN-13: module 5
      PrintNormal({0x1B, 0x64, 0x01}) +          // ESC |0lF: RecLinesToPaperCut is 0, one line
      Bytes{0x1B, 0x69};                         // CutPaper(100)
  EXPECT_EQ(Hex(world.TakeBytes()), Hex(expected));
  EXPECT_TRUE(ui.boxes.empty());
  events.RunPending();
  EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Complete printing"});
}

TEST_F(ScenarioBytesTest, SecondItemLostToABusyPrinterLeavesASubtotalOf30) {
  // The printer stays busy while the second item is sent: its bytes are lost
  // and PrintNormal reports OPOS_E_TIMEOUT, so the sale stops after it.
  RecordingControl& recorder = control.recorder();
  auto isGrapes = [](const RecordingControl::Call& call) {
    return call.id == ostrel::kDispPrintNormal && call.args[1].rfind("grapes", 0) == 0;
  };
  recorder.before = [&](const RecordingControl::Call& call) {
    if (isGrapes(call)) world.printer().SetSwitchedOff(true);
  };
  recorder.after = [&](const RecordingControl::Call& call) {
    if (isGrapes(call)) world.printer().SetSwitchedOff(false);
  };
  session.Run(Scenario::Receipt);
  std::string printed;
  for (uint8_t b : world.TakeBytes()) printed.push_back(static_cast<char>(b));
  EXPECT_NE(printed.find("apples" + std::string(46, ' ') + "$10.00\n"), std::string::npos);
  EXPECT_EQ(printed.find("grapes"), std::string::npos) << "lost at the busy printer";
  EXPECT_EQ(printed.find("bananas"), std::string::npos) << "the sale stopped";
  for (const std::string& line :
       {"Before adding tax" + std::string(35, ' ') + "$30.00\n", "tax   5.0%" + std::string(43, ' ') + "$1.50\n",
        "total" + std::string(18, ' ') + "$31.50\n", "Change" + std::string(45, ' ') + "$168.50\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(ui.boxes.empty()) << "the cut at the end was delivered: no \"error\" box";
}

TEST_F(ScenarioBytesTest, Barcode) {
  session.Run(Scenario::Barcode);
  const Bytes fontB = {0x1B, 0x21, 0x01};  // ESC |1fT
  const Bytes expected = PrintNormal(kNormal + fontB + Text("EAN-13\n")) + BarCode(5, 3, 0x43, "4902720005074") +
                         PrintNormal(kNormal + fontB + Text("EAN-8\n")) + BarCode(3, 3, 0x44, "48247320") +
                         PrintNormal(kNormal + fontB + Text("UPC-A\n")) + BarCode(5, 3, 0x41, "12345678901") +
                         PrintNormal(kNormal + fontB + Text("Codabar\n")) + BarCode(3, 3, 0x47, "A3939889B") +
                         PrintNormal(kNormal + fontB + Text("Code-39\n")) + BarCode(3, 3, 0x45, "TEST") +
                         Bytes{0x1D, 0x56, 0x42, 0x32};  // CutPaper(50)
  EXPECT_EQ(Hex(world.TakeBytes()), Hex(expected));
}

TEST_F(ScenarioBytesTest, Kanji) {
  session.Run(Scenario::Kanji);
  // Each line decodes into two-byte JIS X 0208 codes and a newline.
  const Bytes line1 = {0x24, 0x2A, 0x24, 0x4F, 0x24, 0x68, 0x24, 0x26, 0x24,
                       0x34, 0x24, 0x36, 0x24, 0x24, 0x24, 0x5E, 0x24, 0x39, 0x0A};
  const Bytes line2 = {0x4D, 0x2D, 0x24, 0x6A, 0x46, 0x71, 0x24, 0x26, 0x24,
                       0x34, 0x24, 0x36, 0x24, 0x24, 0x24, 0x5E, 0x24, 0x39, 0x0A};
  const Bytes line3 = {0x24, 0x2A, 0x38, 0x35, 0x35, 0x24, 0x24, 0x47, 0x24, 0x39, 0x24, 0x2B, 0x0A};
  const Bytes expected = PrintNormal({0x1B, 0x21, 0x01}) +
                         PrintNormal(Bytes{0x1B, 0x61, 0x01} + Text("WELCOME TO XXXXX!\n")) + PrintNormal(kNormal) +
                         Bytes{0x1C, 0x26} +  // CharacterSet 11: Kanji mode on
                         PrintNormal(line1) + PrintNormal(line2) + PrintNormal(line3) +
                         Bytes{0x1C, 0x2E} +          // CharacterSet 0: off
                         Bytes{0x1D, 0x56, 0x42, 0x00};  // CutPaper(0)
  EXPECT_EQ(Hex(world.TakeBytes()), Hex(expected));
}

TEST_F(ScenarioBytesTest, PrintBitmap) {
  session.Run(Scenario::PrintBitmap);
  const Bytes sent = world.TakeBytes();
  // opos.bmp is 256 x 96: 32 bytes a row, centred, GS v 0, then the rows top first.
  const Bytes head = {0x1B, 0x3D, 0x01, 0x1B, 0x61, 0x01, 0x1D, 0x76, 0x30, 0x00, 0x20, 0x00, 0x60, 0x00};
  const Bytes cut = {0x1D, 0x56, 0x42, 0x63};  // CutPaper(99)
  ASSERT_EQ(sent.size(), head.size() + 32 * 96 + cut.size()) << Hex(sent).substr(0, 120);
  EXPECT_EQ(Hex(Bytes(sent.begin(), sent.begin() + static_cast<long>(head.size()))), Hex(head));
  EXPECT_EQ(Hex(Bytes(sent.end() - static_cast<long>(cut.size()), sent.end())), Hex(cut));
  const auto dots = BmpDots("opos.bmp");
  int mismatches = 0;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint8_t byte = sent[head.size() + static_cast<size_t>(y * 32 + x / 8)];
      mismatches += (((byte >> (7 - x % 8)) & 1) != 0) != dots[y][x];
    }
  }
  EXPECT_EQ(mismatches, 0) << "the printed dots are the picture's black pixels";
}

}  // namespace
