// What the receipt renderer's tests share: the printer's shipped data, a
// render of a byte stream through the real engine, and reading the result
// back (dots, PNG files, barcodes through zxing-cpp).
#pragma once

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escpos/sequence.h"
#include "platform/testing/temp_folder.h"
#include "simulator/printer_engine.h"
#include "simulator/render/receipt_renderer.h"

namespace tovek::vprinter::test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes B(const escpos::Sequence& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// <build>/share: the default font image (vprinter/) and the seed data (kestrova/).
std::string ShareDir();
const Bytes& DefaultFontImage();
std::string CompoundFontFolder();
Bytes ReadFileBytes(const std::string& path);

struct RenderSetup {
  std::string stateFolder;  // a printer's stored data, read only unless saveState
  bool saveState = false;
  PrinterProfile profile;
  bool initClearsBitImage = false;
  int paperMm = 0;
  int maxPageDots = kMaxPageDots;
};

struct Rendered {
  std::vector<Receipt> receipts;
  std::vector<std::string> log;
  // Log lines holding `text`.
  std::vector<std::string> Lines(std::string_view text) const;
};

// The bytes through a printer engine with the renderer attached, as one
// session; the page in progress is flushed at the end.
Rendered Render(const Bytes& bytes, const RenderSetup& setup = {});

// The bounding box of the printed dots (x0, y0, x1, y1 inclusive); nothing for a blank picture.
struct Box {
  int x0, y0, x1, y1;
};
std::optional<Box> Bounds(const Bitmap& dots);

// A barcode or symbol of the format read from the dots (on white paper,
// with a white border for the quiet zone), or nothing. `pure`: the dots hold
// the symbol alone (what zxing-cpp needs to read a MaxiCode).
std::optional<ZXing::Result> Read(const Bitmap& dots, ZXing::BarcodeFormat format, bool pure = false);
std::optional<std::string> Decode(const Bitmap& dots, ZXing::BarcodeFormat format, bool pure = false);

// A file of a printer's state folder.
void WriteStateFile(const tovek::test::TempFolder& state, const char* name, const Bytes& bytes);
// A settings record of 3 inch paper and the Japanese double-byte character set.
void WriteJapaneseRecord(const tovek::test::TempFolder& state);

// UTF-8 text in a charset through iconv, the test's own conversion (empty
// when a character has no code there), and as code points.
Bytes Encoded(std::string_view utf8, const char* charset);
std::u32string CodePoints(std::string_view utf8);

// The dots of `dots` in the rectangle of the glyph's size at (x, y) are the glyph's.
::testing::AssertionResult SameDots(const Bitmap& dots, int x, int y, const Bitmap& glyph);

// A PNG file's palette indexes, row by row (the files the renderer writes).
struct PngPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> grey;  // 0 black .. 255 white, a byte a pixel
};
std::optional<PngPicture> ReadPng(const std::string& path);

}  // namespace tovek::vprinter::test
