// Writes the setup tool's shipped data into a seed folder:
//
//     make_seed OUTDIR
//
// OUTDIR receives flash3 (the two bytes sent right after the settings
// download entry), kestrova.conf (the tool's settings file, its programming
// key line commented out) and testpage/*.p, the test pages as ESC/POS bytes
// that the tool sends unchanged (README.md lists them). The data root is
// seeded from OUTDIR; files already in a data root are never overwritten.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "escpos/commands.h"
#include "escpos/download.h"

namespace {

namespace fs = std::filesystem;
using escpos::Sequence;

// A page of printer bytes: commands by name, text lines ended by LF, and raw
// data (a barcode's digits, an image's rows).
class Page {
 public:
  Page& operator<<(const Sequence& command) {
    bytes_.append(command.begin(), command.end());
    return *this;
  }
  Page& Data(std::string_view data) {
    bytes_ += data;
    return *this;
  }
  Page& Line(std::string_view text) {
    bytes_ += text;
    bytes_ += static_cast<char>(escpos::kLf);
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

constexpr Sequence kFeedAndCut = escpos::Cut(escpos::kFeedAndCut, 0);

// A line of `width` columns: the left text, blanks (at least one), the right text.
std::string Columns(const std::string& left, const std::string& right, size_t width = 42) {
  const size_t used = left.size() + right.size();
  return left + std::string(used < width ? width - used : 1, ' ') + right;
}

// An amount of cents as "12.34".
std::string Money(double cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", cents / 100);
  return text;
}

struct Item {
  const char* name;
  int quantity;
  int cents;
};

// A sample receipt up to its last line; the caller feeds and cuts.
Page ReceiptBody(const std::string& shop, const std::vector<std::string>& address, const std::vector<Item>& items,
                 const std::string& payment, size_t width = 42, const std::string& footer = "Thank you for your visit") {
  Page p;
  p << escpos::Initialize();
  p << escpos::Justify(escpos::kCentre) << escpos::PrintMode(escpos::kModeDoubleHeight | escpos::kModeDoubleWidth);
  p.Line(shop) << escpos::PrintMode(0);
  for (const std::string& line : address) p.Line(line);
  p << escpos::Justify(escpos::kLeft);
  p.Line(std::string(width, '-'));
  int total = 0;
  for (const Item& item : items) {
    const int amount = item.quantity * item.cents;
    total += amount;
    p.Line(Columns(std::to_string(item.quantity) + " x " + item.name, Money(amount), width));
  }
  p.Line(std::string(width, '-'));
  p << escpos::Emphasis(true) << escpos::PrintMode(escpos::kModeDoubleHeight);
  p.Line(Columns("TOTAL", Money(total), width)) << escpos::PrintMode(0) << escpos::Emphasis(false);
  p.Line(Columns(payment, Money(total), width));
  p << escpos::FeedLines(1) << escpos::Justify(escpos::kCentre);
  p.Line(footer) << escpos::Justify(escpos::kLeft);
  return p;
}

std::string Receipt1() {
  Page p = ReceiptBody("CORNER GROCERY", {"12 Market Street", "Tel 0123 456789"},
                       {{"Milk 1l", 2, 119}, {"Bread", 1, 245}, {"Apples 1kg", 1, 299}, {"Coffee 500g", 1, 649},
                        {"Eggs (10)", 1, 329}},
                       "CASH");
  p << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

std::string Receipt2() {
  Page p;
  p << escpos::Initialize() << escpos::Justify(escpos::kCentre) << escpos::CharacterSize(escpos::Magnification(2, 2));
  p.Line("BLUE HARBOUR") << escpos::CharacterSize(escpos::Magnification(1, 1));
  p.Line("Restaurant & Bar") << escpos::Justify(escpos::kLeft);
  p.Line("Table 7            Guests 4").Line(std::string(42, '-'));
  int total = 0;
  for (const Item& item : std::vector<Item>{{"Fish soup", 2, 850},
                                            {"Grilled salmon", 1, 1990},
                                            {"Steak frites", 1, 2250},
                                            {"House wine 0.5l", 1, 1400},
                                            {"Espresso", 3, 250}}) {
    total += item.quantity * item.cents;
    p.Line(Columns(std::to_string(item.quantity) + " " + item.name, Money(item.quantity * item.cents)));
  }
  p.Line(std::string(42, '-')) << escpos::Underline(1) << escpos::Emphasis(true);
  p.Line(Columns("TOTAL", Money(total))) << escpos::Emphasis(false) << escpos::Underline(0);
  p.Line(Columns("incl. VAT 19%", Money(static_cast<double>(total * 19) / 119)));
  p << escpos::FeedLines(1) << escpos::Justify(escpos::kCentre);
  p.Line("Service not included") << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

// The pharmacy receipt ends with a CODE128 barcode before its cut.
std::string Receipt3() {
  Page p = ReceiptBody("CITY PHARMACY", {"Main Square 3"},
                       {{"Plasters", 1, 349}, {"Vitamin C", 2, 499}, {"Hand cream", 1, 675}}, "CARD");
  const std::string digits = "0001234567";
  p << escpos::Justify(escpos::kCentre) << escpos::BarcodeTextPosition(escpos::kTextBelow)
    << escpos::BarcodeHeight(60) << escpos::BarcodeModuleWidth(2);
  p << escpos::Barcode(escpos::kCode128, static_cast<uint8_t>(escpos::Code128SetB().size() + digits.size()))
    << escpos::Code128SetB();
  p.Data(digits) << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

// A narrow (2 inch, 32 columns) receipt.
std::string Receipt4() {
  Page p = ReceiptBody("KIOSK 24", {"Station Road"}, {{"Newspaper", 1, 250}, {"Water 0.5l", 2, 129}, {"Chocolate", 1, 189}},
                       "CASH", 32, "Have a nice day");
  p << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

std::string FontSize() {
  Page p;
  p << escpos::Initialize() << escpos::Justify(escpos::kLeft);
  p.Line("Font size test (GS ! n)");
  for (int n = 1; n <= 8; ++n) {
    p << escpos::CharacterSize(escpos::Magnification(n, n));
    p.Line(std::to_string(n) + "x" + std::to_string(n));
  }
  p << escpos::CharacterSize(escpos::Magnification(1, 1));
  for (auto [w, h] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 1}, std::pair{1, 3}}) {
    p << escpos::CharacterSize(escpos::Magnification(w, h));
    p.Line("W" + std::to_string(w) + " H" + std::to_string(h));
  }
  p << escpos::CharacterSize(escpos::Magnification(1, 1)) << escpos::PrintMode(escpos::kModeFontB);
  p.Line("Font B (ESC ! 1)") << escpos::PrintMode(0) << escpos::PrintMode(escpos::kModeEmphasized);
  p.Line("Emphasized (ESC ! 8)") << escpos::PrintMode(escpos::kModeUnderline);
  p.Line("Underline (ESC ! 128)") << escpos::PrintMode(0);
  p << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

std::string Barcodes() {
  struct Symbol {
    const char* name;
    uint8_t m;
    std::string data;
  };
  const Symbol symbols[] = {
      {"UPC-A", escpos::kUpcA, "01234567890"},
      {"UPC-E", escpos::kUpcE, "01234565"},
      {"EAN13", escpos::kEan13, "401234567890"},
      {"EAN8", escpos::kEan8, "4012345"},
      {"CODE39", escpos::kCode39, "KESTROVA-07"},
      {"ITF", escpos::kItf, "12345678"},
      {"CODABAR", escpos::kCodabar, "A40156B"},
      {"CODE93", escpos::kCode93, "TEST93"},
      {"CODE128", escpos::kCode128, "{BKestrova v07"},  // "{B": code set B
  };
  Page p;
  p << escpos::Initialize() << escpos::Justify(escpos::kCentre) << escpos::BarcodeTextPosition(escpos::kTextBelow)
    << escpos::BarcodeTextFont(escpos::kFontA) << escpos::BarcodeHeight(80) << escpos::BarcodeModuleWidth(3);
  for (const Symbol& s : symbols) {
    p.Line(s.name) << escpos::Barcode(s.m, static_cast<uint8_t>(s.data.size()));
    p.Data(s.data) << escpos::FeedLines(1);
  }
  p << escpos::FeedLines(2) << kFeedAndCut;
  return p.Bytes();
}

// A 384 x 192 dot picture: a ring, a diagonal band and a frame, a chequered
// disc in the middle.
std::string Bitmap() {
  constexpr int kWidth = 384, kHeight = 192, kRowBytes = kWidth / 8;
  std::string dots(static_cast<size_t>(kRowBytes * kHeight), '\0');
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Distances from the centre compared as squares: exact in integers.
      const int dx = x - kWidth / 2, dy = y - kHeight / 2;
      const int d2 = dx * dx + dy * dy;
      const bool ring = d2 >= 70 * 70 && d2 <= 86 * 86;
      const bool frame = x < 4 || x >= kWidth - 4 || y < 4 || y >= kHeight - 4;
      const bool band = ((x - 2 * y) % 64 + 64) % 64 < 6 && d2 > 90 * 90;
      const bool disc = (x / 16 + y / 16) % 2 == 0 && d2 < 40 * 40;
      if (ring || frame || band || disc) {
        char& b = dots[static_cast<size_t>(y * kRowBytes + x / 8)];
        b = static_cast<char>(b | (0x80 >> (x % 8)));
      }
    }
  }
  Page p;
  p << escpos::Initialize() << escpos::Justify(escpos::kCentre);
  p.Line("Bitmap test (GS v 0)") << escpos::RasterImage(escpos::kRasterNormal, kRowBytes, kHeight);
  p.Data(dots) << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

// Characters 0x20 to 0xFF in rows of 16, each followed by a blank.
std::string CodePage(uint8_t font) {
  Page p;
  p << escpos::Initialize() << escpos::SelectFont(font) << escpos::Justify(escpos::kLeft);
  p.Line(std::string("Code page table, font ") + (font == escpos::kFontA ? "A" : "B"));
  p.Line("    0 1 2 3 4 5 6 7 8 9 A B C D E F");
  for (int row = 2; row < 16; ++row) {
    std::string line = std::string(1, "0123456789ABCDEF"[row]) + "0  ";
    for (int column = 0; column < 16; ++column) {
      line += static_cast<char>(row * 16 + column);
      line += ' ';
    }
    p.Line(line);
  }
  p << escpos::FeedLines(3) << kFeedAndCut;
  return p.Bytes();
}

// Pulses of 100 ms on and 500 ms off on connector pin 2, then pin 5.
std::string CashDrawer() {
  Page p;
  p << escpos::Initialize();
  p.Line("Cash drawer test") << escpos::GeneratePulse(escpos::kDrawerPin2, 50, 250)
                              << escpos::GeneratePulse(escpos::kDrawerPin5, 50, 250);
  return p.Bytes();
}

std::string Cutter() {
  Page p;
  p << escpos::Initialize();
  p.Line("Cutter test: full cut") << escpos::FeedLines(4) << escpos::Cut(escpos::kFullCut);
  p.Line("Cutter test: partial cut") << escpos::FeedLines(4) << escpos::Cut(escpos::kPartialCut);
  p.Line("Cutter test: feed and cut") << kFeedAndCut;
  return p.Bytes();
}

constexpr char kConf[] =
    "# Kestrova settings.\n"
    "# The programming key sent after the download entry commands (FS C6, C7, C8):\n"
    "# 10 capital letters, the last five repeating the first five. Without this\n"
    "# line the tool uses the printer's factory key.\n"
    "#ProgrammingKey=ABCDEABCDE\n";

// Replaces the file whole: a temporary file beside it, renamed into place.
bool Write(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::cerr << "make_seed: cannot write " << temporary << "\n";
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::cerr << "make_seed: cannot rename " << temporary << " to " << path << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seed OUTDIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  const std::vector<std::pair<const char*, std::function<std::string()>>> pages = {
      {"rec1.p", Receipt1},
      {"rec2.p", Receipt2},
      {"rec3.p", Receipt3},
      {"rec4.p", Receipt4},
      {"FontSize.p", FontSize},
      {"barpic-a.p", Barcodes},
      {"bmp1.p", Bitmap},
      {"codepageA.p", [] { return CodePage(escpos::kFontA); }},
      {"codepageB.p", [] { return CodePage(escpos::kFontB); }},
      {"cashdrawer.p", CashDrawer},
      {"cutter.p", Cutter},
  };
  const std::string flash3 = {static_cast<char>(escpos::kSettingsLayoutVersion),
                              static_cast<char>(escpos::kSettingsBytes)};
  bool ok = Write(out / "flash3", flash3) && Write(out / "kestrova.conf", kConf);
  for (const auto& [name, make] : pages) ok = ok && Write(out / "testpage" / name, make());
  return ok ? 0 : 1;
}
