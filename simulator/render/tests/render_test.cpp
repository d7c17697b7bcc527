// The receipt renderer on rendered dots: glyph cells against the font data
// image's bits, sizes, justification, underline and reverse, images bit for
// bit, barcodes of the service object's bytes read back by zxing-cpp,
// double-byte text from the compound-word font, one receipt a cut, the paper
// of the settings record, what is not drawn, bounded pages, and the PNG
// file of a picture read back dot for dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string_view>

#include "escpos/font_layout.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "simulator/render/receipt_png.h"
#include "simulator/render/tests/render_support.h"

// A setup names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter::test {
namespace {

namespace font = escpos::font;

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kFs = 0x1C, kLf = 0x0A;
constexpr int kLeft = 32;  // the print area on 80 mm paper starts here

// The image row that ESC t n selects, found by its position byte.
int RowOfPosition(uint8_t n) {
  const Bytes& image = DefaultFontImage();
  for (int r = 0; r < font::kCodePageRows; ++r) {
    if (image[font::kPositions + static_cast<size_t>(r)] == n) return r;
  }
  return -1;
}

// Dot (x, y) of a character as the font data image holds it.
bool FontDot(int fontB, int row, uint8_t c, int x, int y) {
  const uint8_t* image = DefaultFontImage().data();
  return fontB ? font::FontBDot(image + font::FontBOffset(row, c), x, y)
               : font::FontADot(image + font::FontAOffset(row, c), x, y);
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DefaultFontImage().size(), font::kImageSize) << "the default font image is built into " << ShareDir();
  }
};

struct GlyphCase {
  const char* name;
  int fontB;
  uint8_t table;  // ESC t n
  uint8_t code;
  uint8_t national = 0;  // ESC R n
  int drawn = -1;        // the code page's character that prints (-1: code)
};

class GlyphCell : public RendererTest, public ::testing::WithParamInterface<GlyphCase> {};

// A character cell of Font A or Font B is the font image's bits for that
// code in the code page ESC t selects, at the start of the print area, and
// nothing else is printed.
TEST_P(GlyphCell, EqualsTheFontImagesBits) {
  const GlyphCase& c = GetParam();
  const int row = RowOfPosition(c.table);
  ASSERT_GE(row, 0);
  const Rendered r = Render(
      {kEsc, 't', c.table, kEsc, 'R', c.national, kEsc, 'M', static_cast<uint8_t>(c.fontB), c.code, kLf});
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& dots = r.receipts[0].dots;
  const int w = c.fontB ? font::kFontBWidth : font::kFontAWidth, h = c.fontB ? font::kFontBHeight : font::kFontAHeight;
  const uint8_t drawn = static_cast<uint8_t>(c.drawn < 0 ? c.code : c.drawn);
  int set = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(dots.Get(kLeft + x, y), FontDot(c.fontB, row, drawn, x, y)) << "dot " << x << "," << y;
      set += dots.Get(kLeft + x, y);
    }
  }
  EXPECT_GT(set, 0) << "the character has dots";
  const auto box = Bounds(dots);
  ASSERT_TRUE(box);
  EXPECT_GE(box->x0, kLeft);
  EXPECT_LT(box->x1, kLeft + w);
  EXPECT_LT(box->y1, h);
}

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphCell,
                         ::testing::Values(GlyphCase{"FontA_PC437_A", 0, 0, 'A'},
                                           GlyphCase{"FontA_PC850_eAcute", 0, 2, 0x82},
                                           GlyphCase{"FontA_PC865_oSlash", 0, 5, 0x9B},
                                           GlyphCase{"FontB_PC437_g", 1, 0, 'g'},
                                           GlyphCase{"FontB_Katakana", 1, 1, 0xB1},
                                           GlyphCase{"FontB_PC860_aTilde", 1, 3, 0x84},
                                           // ESC R: the national characters at their codes.
                                           GlyphCase{"FontA_UK_pound", 0, 0, '#', 3, 0x9C},
                                           GlyphCase{"FontB_Germany_uUmlaut", 1, 0, '}', 2, 0x81},
                                           GlyphCase{"FontA_Spain_enye_PC850", 0, 2, '|', 7, 0xA4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The font data image the printer holds (downloaded with FS C7, kept in its
// state folder) wins over the default one, and ESC t n finds its row by the
// image's position bytes: here PC850 moved to position 19 with a glyph of
// its own, and position 2 held by no row (row 0 stands in, the log says so).
TEST_F(RendererTest, HeldFontImageAndItsPositionBytesChooseTheGlyph) {
  const int pc850 = RowOfPosition(2);
  ASSERT_GT(pc850, 0);
  Bytes held = DefaultFontImage();
  held[font::kPositions + static_cast<size_t>(pc850)] = 19;
  for (size_t i = 0; i < font::kFontABytes; ++i) held[font::FontAOffset(pc850, 0x82) + i] ^= 0xFF;
  tovek::test::TempFolder state;
  WriteStateFile(state, "font_image.bin", held);
  const Rendered r = Render({kEsc, 't', 19, 0x82, kLf, kEsc, 't', 2, 0x82, kLf}, {.stateFolder = state.Path().string()});
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& dots = r.receipts[0].dots;
  int differs = 0;
  for (int y = 0; y < font::kFontAHeight; ++y) {
    for (int x = 0; x < font::kFontAWidth; ++x) {
      const bool heldDot = font::FontADot(held.data() + font::FontAOffset(pc850, 0x82), x, y);
      ASSERT_EQ(dots.Get(kLeft + x, y), heldDot) << "ESC t 19, dot " << x << "," << y;
      ASSERT_EQ(dots.Get(kLeft + x, kDefaultLineSpacing + y), FontDot(0, 0, 0x82, x, y)) << "ESC t 2, dot " << x << "," << y;
      differs += heldDot != FontDot(0, pc850, 0x82, x, y);
    }
  }
  EXPECT_EQ(differs, font::kFontAWidth * font::kFontAHeight) << "the held glyph is not the default one";
  EXPECT_EQ(r.Lines("ESC t 19 (select character code table; code page PC850)").size(), 1u);
  EXPECT_EQ(r.Lines("no code page has position 2 in the font data image, PC437 is drawn").size(), 1u);
}

struct SizeCase {
  const char* name;
  Bytes command;
  int width, height;
};

class CharacterSize : public RendererTest, public ::testing::WithParamInterface<SizeCase> {};

// GS ! and ESC ! enlarge the cell: each dot of the glyph becomes a block of
// width x height dots.
TEST_P(CharacterSize, ScalesTheCell) {
  const SizeCase& c = GetParam();
  const Rendered r = Render(Cat({c.command, {'K', kLf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& dots = r.receipts[0].dots;
  for (int y = 0; y < font::kFontAHeight * c.height; ++y) {
    for (int x = 0; x < font::kFontAWidth * c.width; ++x) {
      ASSERT_EQ(dots.Get(kLeft + x, y), FontDot(0, 0, 'K', x / c.width, y / c.height)) << "dot " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CharacterSize,
                         ::testing::Values(SizeCase{"DoubleWidth", {kGs, '!', 0x10}, 2, 1},
                                           SizeCase{"DoubleHeight", {kGs, '!', 0x01}, 1, 2},
                                           SizeCase{"Double", {kEsc, '!', 0x30}, 2, 2},
                                           SizeCase{"ThreeByFive", {kGs, '!', 0x24}, 3, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

struct JustifyCase {
  const char* name;
  Bytes setup;
  int areaLeft, areaWidth;  // dots
  uint8_t justification;
};

class Justification : public RendererTest, public ::testing::WithParamInterface<JustifyCase> {};

// ESC a puts the text's bounding box at the left edge, the centre or the
// right edge of the print area (GS L, GS W) within one dot. The full block
// (0xDB) fills its cell.
TEST_P(Justification, PlacesTheTextInThePrintArea) {
  const JustifyCase& c = GetParam();
  for (int y = 0; y < font::kFontAHeight; ++y) {
    for (int x = 0; x < font::kFontAWidth; ++x) ASSERT_TRUE(FontDot(0, 0, 0xDB, x, y));
  }
  const Rendered r = Render(Cat({c.setup, {kEsc, 'a', c.justification, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, kLf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const auto box = Bounds(r.receipts[0].dots);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x1 - box->x0 + 1, 5 * font::kFontAWidth);
  const int left = kLeft + c.areaLeft, right = left + c.areaWidth - 1;
  switch (c.justification) {
    case 0: EXPECT_EQ(box->x0, left); break;
    case 1: EXPECT_LE(std::abs((box->x0 + box->x1) - (left + right)), 2); break;
    default: EXPECT_EQ(box->x1, right); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, Justification,
                         ::testing::Values(JustifyCase{"Left", {}, 0, 576, 0}, JustifyCase{"Centre", {}, 0, 576, 1},
                                           JustifyCase{"Right", {}, 0, 576, 2},
                                           JustifyCase{"CentreInArea", {kGs, 'L', 64, 0, kGs, 'W', 0, 1}, 64, 256, 1},
                                           JustifyCase{"RightInArea", {kGs, 'L', 64, 0, kGs, 'W', 0, 1}, 64, 256, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Underline adds full rows at the bottom of the cell (1 or 2 dots thick);
// reverse turns the whole cell over; the other rows are the glyph's.
TEST_F(RendererTest, UnderlineAndReverseChangeTheExpectedRows) {
  struct Case {
    const char* name;
    Bytes mode;
    int underline;
    bool reverse;
  };
  for (const Case& c : {Case{"underline 1", {kEsc, '-', 1}, 1, false}, Case{"underline 2", {kEsc, '-', 2}, 2, false},
                        Case{"print mode underline", {kEsc, '!', 0x80}, 1, false},
                        Case{"reverse", {kGs, 'B', 1}, 0, true}}) {
    SCOPED_TRACE(c.name);
    const Rendered r = Render(Cat({c.mode, {'s', kLf}}));
    ASSERT_EQ(r.receipts.size(), 1u);
    const Bitmap& dots = r.receipts[0].dots;
    for (int y = 0; y < font::kFontAHeight; ++y) {
      for (int x = 0; x < font::kFontAWidth; ++x) {
        bool expected = FontDot(0, 0, 's', x, y);
        if (y >= font::kFontAHeight - c.underline) expected = true;
        if (c.reverse) expected = !expected;
        ASSERT_EQ(dots.Get(kLeft + x, y), expected) << "dot " << x << "," << y;
      }
    }
  }
}

// Emphasis, 90-degree rotation and upside-down printing change the cell as
// the printer does: emphasis adds each dot's right neighbour, rotation turns
// the cell clockwise (12 x 24 becomes 24 x 12), upside-down turns the whole
// line in the print area.
TEST_F(RendererTest, EmphasisRotationAndUpsideDownTurnTheCell) {
  auto dot = [](int x, int y) { return x >= 0 && x < 12 && y >= 0 && y < 24 && FontDot(0, 0, 'F', x, y); };
  Rendered r = Render({kEsc, 'E', 1, 'F', kLf});
  ASSERT_EQ(r.receipts.size(), 1u);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(r.receipts[0].dots.Get(kLeft + x, y), dot(x, y) || dot(x - 1, y));
  }
  r = Render({kEsc, 'V', 1, 'F', kLf});
  ASSERT_EQ(r.receipts.size(), 1u);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(r.receipts[0].dots.Get(kLeft + x, y), dot(y, 23 - x)) << x << "," << y;
  }
  r = Render({kEsc, '{', 1, 'F', kLf});
  ASSERT_EQ(r.receipts.size(), 1u);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(r.receipts[0].dots.Get(kLeft + 575 - x, 23 - y), dot(x, y));
  }
}

// Feeds in motion units (GS P): ESC J n feeds n / y inch; ESC 3 sets the
// line spacing in the same units; the text of a barcode in Font B (GS f 1).
TEST_F(RendererTest, FeedsFollowTheMotionUnitsAndBarcodeTextItsFont) {
  // 101.5 units an inch: two dots a unit.
  Rendered r = Render({kGs, 'P', 0, 101, kEsc, 'J', 10, kEsc, '3', 20, 'x', kLf, kEsc, 'd', 2, 'y', kLf});
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots.Height(), 20 + 40 + 2 * 40 + 40);
  r = Render({kGs, 'h', 40, kGs, 'w', 2, kGs, 'H', 2, kGs, 'f', 1, kGs, 'k', 69, 2, 'K', '5'});
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots.Height(), 40 + 2 + font::kFontBHeight);
}

// A pattern no two rows or columns share.
Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = static_cast<uint8_t>(random());
  return b;
}

// A GS v 0 raster image appears bit for bit (at its size), justified.
TEST_F(RendererTest, RasterImageAppearsBitForBit) {
  constexpr int kBytes = 10, kRows = 20;
  const Bytes raster = Pattern(kBytes * kRows, 1);
  for (uint8_t m : {0, 1, 2, 3}) {
    SCOPED_TRACE("GS v 0 " + std::to_string(m));
    const int sx = m & 1 ? 2 : 1, sy = m & 2 ? 2 : 1;
    const Rendered r = Render(Cat({{kEsc, 'a', 1, kGs, 'v', '0', m, kBytes, 0, kRows, 0}, raster}));
    ASSERT_EQ(r.receipts.size(), 1u);
    const Bitmap& dots = r.receipts[0].dots;
    ASSERT_EQ(dots.Height(), kRows * sy);
    const int x0 = kLeft + (576 - kBytes * 8 * sx) / 2;
    for (int y = 0; y < kRows * sy; ++y) {
      for (int x = 0; x < kBytes * 8 * sx; ++x) {
        const int sxp = x / sx, syp = y / sy;
        const bool expected = raster[static_cast<size_t>(syp * kBytes + sxp / 8)] & (0x80 >> (sxp % 8));
        ASSERT_EQ(dots.Get(x0 + x, y), expected) << "dot " << x << "," << y;
      }
    }
    const auto box = Bounds(dots);
    EXPECT_GE(box->x0, x0);
    EXPECT_LT(box->x1, x0 + kBytes * 8 * sx);
  }
}

// A column-major image (NV logo of FS q, the bit image of GS *) at a place
// given by ESC a: column X byte k holds rows 8k..8k+7, the top one in bit 7.
void ExpectColumnImage(const Bitmap& dots, int x0, int y0, const Bytes& raster, int columns, int bands, int sx,
                       int sy) {
  for (int y = 0; y < bands * 8 * sy; ++y) {
    for (int x = 0; x < columns * sx; ++x) {
      const int X = x / sx, Y = y / sy;
      const bool expected = raster[static_cast<size_t>(X * bands + Y / 8)] & (0x80 >> (Y % 8));
      ASSERT_EQ(dots.Get(x0 + x, y0 + y), expected) << "dot " << x << "," << y;
    }
  }
}

TEST_F(RendererTest, NvLogoAndDownloadedBitImageAppearBitForBit) {
  // Two NV images, the second printed double size at the right edge.
  const Bytes first = Pattern(8 * 2 * 1, 2), second = Pattern(8 * 3 * 2, 3);
  const Bytes define = Cat({{kFs, 'q', 2, 2, 0, 1, 0}, first, {3, 0, 2, 0}, second});
  Rendered r = Render(Cat({define, {kEsc, 'a', 2, kFs, 'p', 2, 3}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  ASSERT_EQ(r.receipts[0].dots.Height(), 2 * 16);
  ExpectColumnImage(r.receipts[0].dots, kLeft + 576 - 2 * 24, 0, second, 24, 2, 2, 2);

  // GS * x y, then GS / 0 centred.
  const Bytes bits = Pattern(8 * 4 * 3, 4);
  r = Render(Cat({{kGs, '*', 4, 3}, bits, {kEsc, 'a', 1, kGs, '/', 0}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  ExpectColumnImage(r.receipts[0].dots, kLeft + (576 - 32) / 2, 0, bits, 32, 3, 1, 1);
}

// GS Q 0 m xL xH yL yH: x columns of y bytes sent with the command, in the
// size m.
TEST_F(RendererTest, VariableVerticalBitImageAppearsBitForBit) {
  const Bytes columns = Pattern(5 * 2, 12);
  const Rendered r = Render(Cat({{kGs, 'Q', '0', 1, 5, 0, 2, 0}, columns}));
  ASSERT_EQ(r.receipts.size(), 1u);
  ASSERT_EQ(r.receipts[0].dots.Height(), 16);
  ExpectColumnImage(r.receipts[0].dots, kLeft, 0, columns, 5, 2, 2, 1);
}

struct ImageCase {
  const char* name;
  Bytes print;  // the command that prints the stored or sent image
  int sx, sy;   // each dot's width and height in dots
};

class BitImageSize : public RendererTest, public ::testing::WithParamInterface<ImageCase> {};

// GS / m prints the downloaded bit image in its four sizes (m 0..3 or the
// digits 48..51), bit for bit, justified.
TEST_P(BitImageSize, PrintsTheDownloadedImageBitForBit) {
  const ImageCase& c = GetParam();
  const Bytes bits = Pattern(8 * 3 * 2, 9);
  const Rendered r = Render(Cat({{kGs, '*', 3, 2}, bits, {kEsc, 'a', 2}, c.print}));
  ASSERT_EQ(r.receipts.size(), 1u);
  ASSERT_EQ(r.receipts[0].dots.Height(), 16 * c.sy);
  ExpectColumnImage(r.receipts[0].dots, kLeft + 576 - 24 * c.sx, 0, bits, 24, 2, c.sx, c.sy);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BitImageSize,
                         ::testing::Values(ImageCase{"Normal", {kGs, '/', 0}, 1, 1},
                                           ImageCase{"DoubleWidth", {kGs, '/', 1}, 2, 1},
                                           ImageCase{"DoubleHeight", {kGs, '/', 2}, 1, 2},
                                           ImageCase{"Quadruple", {kGs, '/', 3}, 2, 2},
                                           ImageCase{"QuadrupleDigit", {kGs, '/', '3'}, 2, 2},
                                           ImageCase{"DoubleHeightDigit", {kGs, '/', '2'}, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ColumnBitCase {
  const char* name;
  uint8_t m;  // ESC * m
  int bands;  // bytes a column
  int sx, sy;
};

class ColumnBitImage : public RendererTest, public ::testing::WithParamInterface<ColumnBitCase> {};

// ESC * m nL nH prints columns of 8 or 24 dots in the line, at their
// density: single density doubles each dot's width, 8-dot modes make each
// dot three rows high; text after it goes on in the same line.
TEST_P(ColumnBitImage, PrintsTheColumnsAtTheirDensity) {
  const ColumnBitCase& c = GetParam();
  constexpr int kColumns = 20;
  const Bytes bits = Pattern(static_cast<size_t>(kColumns * c.bands), 10);
  const Rendered r = Render(Cat({{kEsc, '*', c.m, kColumns, 0}, bits, {'A', kLf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& dots = r.receipts[0].dots;
  const int height = c.bands * 8 * c.sy;
  ExpectColumnImage(dots, kLeft, 0, bits, kColumns, c.bands, c.sx, c.sy);
  const int textTop = height - font::kFontAHeight;  // the line's items stand on one base line
  for (int y = 0; y < font::kFontAHeight; ++y) {
    for (int x = 0; x < font::kFontAWidth; ++x) {
      ASSERT_EQ(dots.Get(kLeft + kColumns * c.sx + x, textTop + y), FontDot(0, 0, 'A', x, y)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ColumnBitImage,
                         ::testing::Values(ColumnBitCase{"EightDotSingle", 0, 1, 2, 3},
                                           ColumnBitCase{"EightDotDouble", 1, 1, 1, 3},
                                           ColumnBitCase{"TwentyFourDotSingle", 32, 3, 2, 1},
                                           ColumnBitCase{"TwentyFourDotDouble", 33, 3, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// GS ( L / GS 8 L: fn 112 stores a raster image (bx, by scale it), fn 113 a
// column image, fn 50 prints the graphics buffer, justified; stored
// graphics print nothing before fn 50.
TEST_F(RendererTest, GraphicsPrintTheBufferBitForBit) {
  constexpr int kWidth = 24, kHeight = 16;
  const Bytes raster = Pattern(kWidth / 8 * kHeight, 12);
  auto store = [&](bool eightL, uint8_t fn, uint8_t scale, const Bytes& data) {
    const Bytes params = {48, fn, 48, scale, scale, 49, kWidth, 0, kHeight, 0};
    const size_t n = params.size() + data.size();
    Bytes head = eightL ? Bytes{kGs, '8', 'L', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0}
                        : Bytes{kGs, '(', 'L', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    return Cat({head, params, data});
  };
  const Bytes print = {kGs, '(', 'L', 2, 0, 48, 50};
  // The same picture as columns: column X byte k = rows 8k..8k+7.
  Bytes columns;
  for (int x = 0; x < kWidth; ++x) {
    for (int k = 0; k < kHeight / 8; ++k) {
      uint8_t b = 0;
      for (int i = 0; i < 8; ++i) {
        if (raster[static_cast<size_t>((8 * k + i) * (kWidth / 8) + x / 8)] & (0x80 >> (x % 8))) b |= 0x80 >> i;
      }
      columns.push_back(b);
    }
  }
  struct Case {
    const char* name;
    Bytes stored;
    int scale;
  };
  for (const Case& c : {Case{"GS ( L raster", store(false, 112, 1, raster), 1},
                        Case{"GS 8 L raster, double", store(true, 112, 2, raster), 2},
                        Case{"GS ( L columns", store(false, 113, 1, columns), 1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Render(c.stored).receipts.empty()) << "stored, not printed";
    const Rendered r = Render(Cat({c.stored, {kEsc, 'a', 1}, print}));
    ASSERT_EQ(r.receipts.size(), 1u);
    const Bitmap& dots = r.receipts[0].dots;
    ASSERT_EQ(dots.Height(), kHeight * c.scale);
    const int x0 = kLeft + (576 - kWidth * c.scale) / 2;
    for (int y = 0; y < kHeight * c.scale; ++y) {
      for (int x = 0; x < kWidth * c.scale; ++x) {
        const int X = x / c.scale, Y = y / c.scale;
        ASSERT_EQ(dots.Get(x0 + x, y), (raster[static_cast<size_t>(Y * (kWidth / 8) + X / 8)] & (0x80 >> (X % 8))) != 0)
            << "dot " << x << "," << y;
      }
    }
    EXPECT_TRUE(Bounds(dots)->x0 >= x0 && Bounds(dots)->x1 < x0 + kWidth * c.scale) << "nothing outside the image";
  }
}

// Commands that print nothing (a buzzer, a character style, italic off, a
// sensor request, status back, an unknown code) cost no dot: the receipt is
// the same as the text alone.
TEST_F(RendererTest, CommandsThatPrintNothingCostNoPhantomText) {
  const Rendered plain = Render(B("Total 5.70\n"));
  const Rendered mixed = Render(Cat({{kFs, '(', 'A', 2, 0, 48, 0, kEsc, 'B', 2, 1, kEsc, '4', 0}, B("Total "),
                                     {kGs, 0x7F, kEsc, 'u', 0, kGs, 'a', 0, kGs, '(', 'E', 3, 0, 1, 73, 78},
                                     B("5.70\n")}));
  ASSERT_EQ(plain.receipts.size(), 1u);
  ASSERT_EQ(mixed.receipts.size(), 1u);
  EXPECT_TRUE(mixed.receipts[0].dots == plain.receipts[0].dots);
  EXPECT_EQ(mixed.Lines("GS 0x7F (unknown command)").size(), 1u);
}

// ESC @ resets the modes but keeps the receipt and (by default) the
// downloaded bit image; with the option it clears the image, as some
// printers do.
TEST_F(RendererTest, InitializeKeepsTheReceiptAndTheBitImageUnlessTold) {
  const Bytes bits = Pattern(8 * 1 * 1, 5);
  const Bytes stream = Cat({{kGs, '*', 1, 1}, bits, {kEsc, '@', kGs, '/', 0}});
  Rendered kept = Render(stream);
  ASSERT_EQ(kept.receipts.size(), 1u);
  EXPECT_TRUE(Bounds(kept.receipts[0].dots));
  Rendered cleared = Render(stream, {.initClearsBitImage = true});
  EXPECT_TRUE(cleared.receipts.empty()) << "nothing printed";
  EXPECT_EQ(cleared.Lines("no downloaded bit image").size(), 1u);

  // Characters in the line buffer at ESC @ are lost, and said so.
  const Rendered r = Render({'X', 'Y', kEsc, '@', 'Z', kLf});
  ASSERT_EQ(r.receipts.size(), 1u);
  for (int y = 0; y < font::kFontAHeight; ++y) {
    for (int x = 0; x < font::kFontAWidth; ++x) ASSERT_EQ(r.receipts[0].dots.Get(kLeft + x, y), FontDot(0, 0, 'Z', x, y));
  }
  EXPECT_LT(Bounds(r.receipts[0].dots)->x1, kLeft + font::kFontAWidth) << "only Z";
  EXPECT_EQ(r.Lines("2 characters in the line buffer cleared, not printed").size(), 1u);
}

// One receipt per cut (GS V in its forms, ESC i, ESC m), the page in
// progress at the end; the feed of GS V 66 n before the cut.
TEST_F(RendererTest, EveryCutEndsOneReceipt) {
  const Rendered r = Render(Cat({B("A\n"), {kGs, 'V', 0}, B("B\n"), {kEsc, '@'}, B("C\n"), {kGs, 'V', 66, 40},
                                 B("D\n"), {kEsc, 'i'}, {kEsc, 'm'}, B("E\n")}));
  ASSERT_EQ(r.receipts.size(), 5u);
  const bool cut[] = {true, true, true, true, false};
  const int height[] = {30, 2 * 30 + 40, 30, 0, 30};
  for (size_t i = 0; i < r.receipts.size(); ++i) {
    SCOPED_TRACE("receipt " + std::to_string(i + 1));
    EXPECT_EQ(r.receipts[i].cut, cut[i]);
    EXPECT_EQ(r.receipts[i].dots.Height(), height[i]);
    EXPECT_EQ(r.receipts[i].dots.Width(), 640);
  }
  EXPECT_EQ(r.Lines("page: receipt").size(), 5u);
}

// GS V 7 is no cut mode: the printer does not cut, and the receipt goes on.
TEST_F(RendererTest, GsVWithoutACutModeCutsNothing) {
  const Rendered r = Render(Cat({B("A\n"), {kGs, 'V', 7}, B("B\n")}));
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_FALSE(r.receipts[0].cut);
  EXPECT_EQ(r.receipts[0].ending, "flush");
  EXPECT_EQ(r.receipts[0].dots.Height(), 2 * 30) << "both lines on one receipt";
  EXPECT_EQ(r.Lines("GS V 7 (cut: no such mode)").size(), 1u);
  EXPECT_EQ(r.Lines("page: receipt").size(), 1u) << "only the flush at the end";
}

// Every row of the command table is drawn from the row itself: its sample,
// after a character in the line buffer, cuts the receipt exactly when the
// row means a cut (the receipt's ending names the row's command), and the
// renderer says it did not draw a printing command exactly when the row has
// no render hook; in either profile, a row of a dialect the profile does not
// know is said, and not drawn when it means anything to the page.
TEST_F(RendererTest, EveryRowIsDrawnByItsOwnRenderHook) {
  for (const Profile profile : {Profile::kKx510, Profile::kGeneric}) {
    for (const CommandRow& row : CommandTable()) {
      const std::string mnemonic = CommandMnemonic(row.prefix, row.code);
      SCOPED_TRACE(mnemonic + " (" + row.name + ") in " + ProfileName(profile));
      const Rendered r = Render(Cat({B("X"), B(row.sample)}), {.profile = {profile}});
      const auto cut = std::find_if(r.receipts.begin(), r.receipts.end(), [](const Receipt& x) { return x.cut; });
      EXPECT_EQ(cut != r.receipts.end(), row.page == PageEffect::kCut);
      if (cut != r.receipts.end()) {
        EXPECT_EQ(cut->ending, mnemonic);
      }
      // A command of a dialect the profile does not know is not drawn when it means anything to the page.
      const bool known = KnowsDialect(profile, row.dialect);
      const bool prints = row.page == PageEffect::kPrint || row.page == PageEffect::kCut;
      const bool undrawn = known ? prints && !row.render : row.page != PageEffect::kNone;
      EXPECT_EQ(r.Lines("; not drawn)").size(), undrawn ? 1u : 0u);
      EXPECT_EQ(r.Lines("profile does not know").size(), known ? 0u : 1u);
    }
  }
}

// The self-test page is laid out for the paper it is printed on (also one
// the renderer is told): its heading stands in the middle of that paper, no
// line runs past the print area, and the page ends with a cut.
TEST_F(RendererTest, SelfTestPageIsLaidOutForThePaperItIsPrintedOn) {
  for (int mm : {58, 80}) {
    SCOPED_TRACE(std::to_string(mm) + " mm");
    const Rendered r = Render({kEsc, 0x88}, {.paperMm = mm});
    ASSERT_EQ(r.receipts.size(), 1u);
    const Receipt& page = r.receipts[0];
    EXPECT_TRUE(page.cut);
    const auto all = Bounds(page.dots);
    ASSERT_TRUE(all);
    const int printDots = mm == 58 ? 384 : 576, left = (page.dots.Width() - printDots) / 2;
    EXPECT_GE(all->x0, left);
    EXPECT_LT(all->x1, left + printDots);
    // The heading's row of text: the first 24 rows with ink.
    int x0 = page.dots.Width(), x1 = -1;
    for (int y = all->y0; y < all->y0 + 24; ++y) {
      for (int x = 0; x < page.dots.Width(); ++x) {
        if (page.dots.Get(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x);
      }
    }
    EXPECT_LE(std::abs((x0 + x1) / 2 - page.dots.Width() / 2), 12) << x0 << ".." << x1;
  }
}

struct PaperCase {
  const char* name;
  uint8_t mode;  // settings record byte 1
  int paperMm;   // --paper, 0: the record's
  int width, left;
};

class Paper : public RendererTest, public ::testing::WithParamInterface<PaperCase> {};

// The paper follows the printer's settings record: 2 inch is 384 dots on 58
// mm paper, 3 inch and the emulation mode 576 on 80 mm; a right-justified
// full block ends at the print area's last dot.
TEST_P(Paper, FollowsTheSettingsRecord) {
  const PaperCase& c = GetParam();
  tovek::test::TempFolder state;
  Bytes record(14, 0);
  record[1] = c.mode;
  WriteStateFile(state, "settings_record.bin", record);
  const Rendered r = Render({kEsc, 'a', 2, 0xDB, kLf}, {.stateFolder = state.Path().string(), .paperMm = c.paperMm});
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots.Width(), c.width);
  EXPECT_EQ(Bounds(r.receipts[0].dots)->x1, c.width - c.left - 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, Paper,
                         ::testing::Values(PaperCase{"TwoInch", 0, 0, 464, 40}, PaperCase{"ThreeInch", 1, 0, 640, 32},
                                           PaperCase{"Emulation", 2, 0, 640, 32},
                                           PaperCase{"PaperOptionWins", 1, 58, 464, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BarcodeCase {
  const char* name;
  uint8_t type;  // GS k m
  std::string data;
  ZXing::BarcodeFormat format;
  std::string decoded;
  int modules;  // the symbol's width in modules (for the fit in the print area)
};

class Barcode : public RendererTest, public ::testing::WithParamInterface<BarcodeCase> {};

// The bytes the service object sends for PrintBarCode (initialise, select
// the printer, height 50, module width n, centred, text below or none for
// ITF and CODE128, GS k m L data; CODE128 with "{B"), at each module width
// from 2 to 7, decode back to the data. A barcode wider than the 576 dots of
// the print area is not printed, and the log says so.
TEST_P(Barcode, DecodesBackAtEveryModuleWidth) {
  const BarcodeCase& c = GetParam();
  const bool code128 = c.type == 73;
  const uint8_t text = c.type == 70 || code128 ? 0 : 2;
  for (uint8_t n = 2; n <= 7; ++n) {
    SCOPED_TRACE("module width " + std::to_string(n));
    Bytes bytes = {kEsc, '@', kEsc, '=', 1, kGs, 'h', 50, kGs, 'w', n, kEsc, 'a', 1, kGs, 'H', text, kGs, 'k',
                   c.type, static_cast<uint8_t>(c.data.size() + (code128 ? 2 : 0))};
    if (code128) bytes.insert(bytes.end(), {'{', 'B'});
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    const Rendered r = Render(bytes);
    if (c.modules * n > 576) {
      EXPECT_TRUE(r.receipts.empty());
      EXPECT_EQ(r.Lines("not drawn: the barcode is " + std::to_string(c.modules * n) + " dots wide").size(), 1u);
      continue;
    }
    ASSERT_EQ(r.receipts.size(), 1u);
    const Bitmap& dots = r.receipts[0].dots;
    EXPECT_EQ(dots.Height(), text ? 50 + 2 + 24 : 50);
    EXPECT_EQ(Decode(dots, c.format), c.decoded);
    const auto box = Bounds(dots);
    EXPECT_LE(std::abs((box->x0 + box->x1) - (2 * kLeft + 575)), 2 * n) << "centred";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ServiceObjectSymbologies, Barcode,
    ::testing::Values(BarcodeCase{"UpcA", 65, "01234567890", ZXing::BarcodeFormat::UPCA, "012345678905", 95},
                      BarcodeCase{"UpcE", 66, "01234565", ZXing::BarcodeFormat::UPCE, "01234565", 51},
                      BarcodeCase{"Ean8", 68, "4012345", ZXing::BarcodeFormat::EAN8, "40123455", 67},
                      BarcodeCase{"Ean13", 67, "4902720005074", ZXing::BarcodeFormat::EAN13, "4902720005074", 95},
                      BarcodeCase{"Itf", 70, "12345678", ZXing::BarcodeFormat::ITF, "12345678", 72},
                      BarcodeCase{"Codabar", 71, "A40156B", ZXing::BarcodeFormat::Codabar, "40156", 72},
                      BarcodeCase{"Code39", 69, "K5", ZXing::BarcodeFormat::Code39, "K5", 51},
                      BarcodeCase{"Code93", 72, "T93", ZXing::BarcodeFormat::Code93, "T93", 64},
                      BarcodeCase{"Code128", 73, "Ab1", ZXing::BarcodeFormat::Code128, "Ab1", 68}),
    [](const auto& info) { return std::string(info.param.name); });

// QR Code and PDF417 stored and printed through GS ( k read back.
TEST_F(RendererTest, TwoDimensionalSymbolsDecodeBack) {
  auto fn = [](uint8_t cn, uint8_t f, Bytes args) {
    const size_t n = args.size() + 2;
    return Cat({{kGs, '(', 'k', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), cn, f}, args});
  };
  const std::string url = "https://example.com/receipt?id=4711";
  Rendered r = Render(Cat({fn(49, 65, {50, 0}), fn(49, 67, {5}), fn(49, 69, {49}), fn(49, 80, Cat({{48}, B(url)})),
                           {kEsc, 'a', 1}, fn(49, 81, {48})}));
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots.Height() % 5, 0);
  EXPECT_EQ(Decode(r.receipts[0].dots, ZXing::BarcodeFormat::QRCode), url);

  r = Render(Cat({fn(48, 67, {3}), fn(48, 68, {3}), fn(48, 69, {48, 50}), fn(48, 80, Cat({{48}, B("PDF417 receipt")})),
                  fn(48, 81, {48})}));
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(Decode(r.receipts[0].dots, ZXing::BarcodeFormat::PDF417), "PDF417 receipt");
}

// Kanji-mode text draws the 24 x 24 glyphs of the JIS X 0208 compound-word
// font (the downloaded one, else the shipped file of the character set the
// settings record chooses) from the codes the font is indexed by, JIS
// row-cell codes, or from Shift_JIS codes once FS C 1 chose them.
TEST_F(RendererTest, KanjiLineDrawsTheCompoundFontsGlyphs) {
  const Bytes jis = ReadFileBytes(CompoundFontFolder() + "/ex_JISx0208.code");
  ASSERT_EQ(jis.size(), font::CompoundGlyphCount(3) * font::kCompoundGlyphBytes);
  const Bytes shiftJis = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA};  // 日本語
  struct Form {
    const char* name;
    Bytes select;
    Bytes text;
  };
  const Form forms[] = {{"row-cell codes", {}, {0x46, 0x7C, 0x4B, 0x5C, 0x38, 0x6C}},
                        {"Shift_JIS after FS C 1", {kFs, 'C', 1}, shiftJis}};
  for (bool downloaded : {true, false}) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(downloaded ? "downloaded font, " : "shipped font, ") + form.name);
      tovek::test::TempFolder state;
      WriteJapaneseRecord(state);
      if (downloaded) {
        WriteStateFile(state, "compound_font.bin", jis);
        std::ofstream(state.File("state.txt")) << "compound_type=3\n";
      }
      const Rendered r =
          Render(Cat({form.select, {kFs, '&'}, form.text, {kFs, '.', 'A', kLf}}), {.stateFolder = state.Path().string()});
      ASSERT_EQ(r.receipts.size(), 1u);
      const Bitmap& dots = r.receipts[0].dots;
      for (int i = 0; i < 3; ++i) {
        const auto position = font::CompoundGlyphPosition(3, shiftJis[2 * i], shiftJis[2 * i + 1]);
        ASSERT_TRUE(position);
        const uint8_t* glyph = jis.data() + *position * font::kCompoundGlyphBytes;
        int set = 0;
        for (int y = 0; y < 24; ++y) {
          for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(dots.Get(kLeft + 24 * i + x, y), font::CompoundDot(glyph, x, y)) << i << ": " << x << "," << y;
            set += font::CompoundDot(glyph, x, y);
          }
        }
        EXPECT_GT(set, 20) << "glyph " << i << " has strokes";
      }
      for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 12; ++x) ASSERT_EQ(dots.Get(kLeft + 72 + x, y), FontDot(0, 0, 'A', x, y));
      }
      EXPECT_EQ(r.Lines("text \"日本語\"").size(), 1u) << "the log shows the text";
    }
  }
}

// Double-byte underline: FS - 1 and 2 and FS ! bit 7 add full rows at the
// bottom of the 24 x 24 cell, the other rows are the glyph's.
TEST_F(RendererTest, DoubleByteUnderlineAddsItsRows) {
  const Bytes jis = ReadFileBytes(CompoundFontFolder() + "/ex_JISx0208.code");
  const auto position = font::CompoundGlyphPosition(3, 0x93, 0xFA);
  ASSERT_TRUE(position);
  ASSERT_GE(jis.size(), (*position + 1) * font::kCompoundGlyphBytes);
  const uint8_t* glyph = jis.data() + *position * font::kCompoundGlyphBytes;
  tovek::test::TempFolder state;
  WriteJapaneseRecord(state);
  struct Case {
    const char* name;
    Bytes mode;
    int rows;
  };
  for (const Case& c : {Case{"FS - 1", {kFs, '-', 1}, 1}, Case{"FS - 2", {kFs, '-', '2'}, 2},
                        Case{"FS ! underline", {kFs, '!', 0x80}, 1}, Case{"FS - 3 changes nothing", {kFs, '-', 3}, 0}}) {
    SCOPED_TRACE(c.name);
    const Rendered r =
        Render(Cat({{kFs, 'C', 1, kFs, '&'}, c.mode, {0x93, 0xFA, kLf}}), {.stateFolder = state.Path().string()});
    ASSERT_EQ(r.receipts.size(), 1u);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        ASSERT_EQ(r.receipts[0].dots.Get(kLeft + x, y), y >= 24 - c.rows || font::CompoundDot(glyph, x, y))
            << x << "," << y;
      }
    }
  }
}

struct CompoundSetCase {
  const char* name;
  int type;             // the settings record's byte 8, the FS C9 font type
  const char* file;     // the shipped font
  Bytes select;         // sent before Kanji mode
  const char* sent;     // the charset of the codes sent (the test's iconv)
  const char* indexed;  // the charset of the codes font::CompoundGlyphPosition takes
  const char* text;
};

void PrintTo(const CompoundSetCase& c, std::ostream* os) { *os << c.name; }

class CompoundSet : public RendererTest, public ::testing::WithParamInterface<CompoundSetCase> {};

// The codes sent in a charset: ISO-2022-JP's without its escape sequences
// (JIS X 0208 row-cell codes).
Bytes SentCodes(const char* text, const char* charset) {
  Bytes codes = Encoded(text, charset);
  if (std::string_view(charset) != "ISO-2022-JP") return codes;
  const Bytes jisX0208 = {kEsc, '$', 'B'}, ascii = {kEsc, '(', 'B'};
  if (codes.size() >= 3 && std::equal(jisX0208.begin(), jisX0208.end(), codes.begin())) {
    codes.erase(codes.begin(), codes.begin() + 3);
  }
  if (codes.size() >= 3 && std::equal(ascii.begin(), ascii.end(), codes.end() - 3)) codes.resize(codes.size() - 3);
  return codes;
}

// In Kanji mode every compound-word font draws the characters of its set's
// own codes (GB2312 in EUC-CN, Big5, JIS X 0208 row-cell codes, KS C 5601 in
// EUC-KR), FS C changes nothing for a set without a second form, and FS C 1
// makes the Japanese set take Shift_JIS; the log shows the same characters.
TEST_P(CompoundSet, KanjiModeReadsTheSetsOwnCodes) {
  const CompoundSetCase& c = GetParam();
  const Bytes font = ReadFileBytes(CompoundFontFolder() + "/" + c.file);
  ASSERT_EQ(font.size(), font::CompoundGlyphCount(c.type) * font::kCompoundGlyphBytes);
  tovek::test::TempFolder state;
  Bytes record(14, 0);
  record[1] = 1;
  record[8] = static_cast<uint8_t>(c.type);
  WriteStateFile(state, "settings_record.bin", record);
  const Bytes codes = SentCodes(c.text, c.sent), indexed = Encoded(c.text, c.indexed);
  const std::u32string characters = CodePoints(c.text);
  ASSERT_EQ(codes.size(), 2 * characters.size());
  ASSERT_EQ(indexed.size(), 2 * characters.size());
  const Rendered r = Render(Cat({c.select, {kFs, '&'}, codes, {kLf}}), {.stateFolder = state.Path().string()});
  ASSERT_EQ(r.receipts.size(), 1u);
  for (size_t i = 0; i < characters.size(); ++i) {
    const auto position = font::CompoundGlyphPosition(c.type, indexed[2 * i], indexed[2 * i + 1]);
    ASSERT_TRUE(position);
    const uint8_t* glyph = font.data() + *position * font::kCompoundGlyphBytes;
    int set = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        ASSERT_EQ(r.receipts[0].dots.Get(kLeft + 24 * static_cast<int>(i) + x, y), font::CompoundDot(glyph, x, y))
            << i << ": " << x << "," << y;
        set += font::CompoundDot(glyph, x, y);
      }
    }
    EXPECT_GT(set, 20) << "glyph " << i << " has strokes";
  }
  EXPECT_EQ(r.Lines(std::string("text \"") + c.text + "\"").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CompoundSet,
    ::testing::Values(
        CompoundSetCase{"Gb2312", 1, "ex_SimplifiedChinese.code", {}, "GB2312", "GB2312", "收据合计"},
        CompoundSetCase{"Gb2312_AfterFsC0", 1, "ex_SimplifiedChinese.code", {kFs, 'C', 0}, "GB2312", "GB2312", "收据"},
        CompoundSetCase{"Big5", 2, "ex_TraditionalChinese.code", {}, "BIG5", "BIG5", "繁體收據"},
        CompoundSetCase{"Big5_AfterFsC1", 2, "ex_TraditionalChinese.code", {kFs, 'C', 1}, "BIG5", "BIG5", "收據"},
        CompoundSetCase{"JisX0208", 3, "ex_JISx0208.code", {}, "ISO-2022-JP", "SHIFT_JIS", "領収書です"},
        CompoundSetCase{"JisX0208_AfterFsC0", 3, "ex_JISx0208.code", {kFs, 'C', 0}, "ISO-2022-JP", "SHIFT_JIS", "合計"},
        CompoundSetCase{"JisX0208_AfterFsC1", 3, "ex_JISx0208.code", {kFs, 'C', 1}, "SHIFT_JIS", "SHIFT_JIS", "合計"},
        CompoundSetCase{"Korean", 4, "ex_Korean.code", {}, "EUC-KR", "EUC-KR", "영수증"},
        CompoundSetCase{"Korean_AfterFsC0", 4, "ex_Korean.code", {kFs, 'C', 0}, "EUC-KR", "EUC-KR", "합계"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the renderer cannot draw is on the command's log line.
TEST_F(RendererTest, SaysWhatItDoesNotDraw) {
  tovek::test::TempFolder state;
  WriteJapaneseRecord(state);
  const Rendered r = Render({kGs, '(', 'A', 2, 0, 0, 2,              // test print
                             kGs, '(', 'k', 3, 0, 51, 81, 48,        // print a GS1 DataBar symbol
                             kGs, '(', 'k', 3, 0, 50, 81, 48,        // print a MaxiCode, none stored
                             kGs, 'k', 67, 3, '1', '2', '3',         // EAN-13 with three digits
                             kGs, 'c',                               // print the counter
                             kGs, '(', 'N', 2, 0, 49, 50,            // background colour 2
                             kGs, '(', 'N', 2, 0, 50, 1,             // shading on
                             kFs, '(', 'E', 6, 0, 62, 2, 48, 48, 0, 0},  // top logo
                            {.stateFolder = state.Path().string()});
  for (const char* line : {"GS ( A 2 0 0 2 (test print; not drawn)",
                           "GS ( k 3 0 51 81 48 (GS1 DataBar: function 81; not drawn: GS1 DataBar is not drawn",
                           "GS ( k 3 0 50 81 48 (MaxiCode: print; not drawn: MaxiCode: no data stored",
                           "GS k 67 3 (print barcode EAN-13: \"123\"; not drawn: EAN-13 needs 12 or 13 digits)",
                           "GS c (print counter; not drawn)",
                           "GS ( N 2 0 49 50 (character effects; not drawn: a background colour",
                           "GS ( N 2 0 50 1 (character effects; not drawn: shading",
                           "FS ( E 6 0 62 2 48 48 0 0 (receipt enhancement; not drawn: automatic top and bottom logos"}) {
    EXPECT_EQ(r.Lines(line).size(), 1u) << line;
  }
}

// Endless feeds and a huge image never make a page longer than its greatest
// length: it is cut there, with a log line, and goes on on the next receipt.
TEST_F(RendererTest, PagesStopAtTheirGreatestLength) {
  Bytes feeds;
  for (int i = 0; i < 40; ++i) feeds.insert(feeds.end(), {kEsc, 'J', 250});
  Rendered r = Render(Cat({B("top\n"), feeds, B("end\n")}), {.maxPageDots = 4000});
  ASSERT_EQ(r.receipts.size(), 3u);
  for (const Receipt& receipt : r.receipts) EXPECT_LE(receipt.dots.Height(), 4000);
  EXPECT_EQ(r.Lines("greatest length").size(), 2u);
  EXPECT_EQ(r.receipts[0].ending, "the greatest length");

  // An image taller than a page runs on over the cut, every row printed once.
  const Bytes raster = Pattern(2 * 9000, 6);
  r = Render(Cat({{kGs, 'v', '0', 0, 2, 0, 0x28, 0x23}, raster}), {.maxPageDots = 4000});
  ASSERT_EQ(r.receipts.size(), 3u);
  EXPECT_EQ(r.receipts[0].dots.Height() + r.receipts[1].dots.Height() + r.receipts[2].dots.Height(), 9000);
  for (int y = 0; y < 9000; y += 997) {
    const Receipt& receipt = r.receipts[static_cast<size_t>(y / 4000)];
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(receipt.dots.Get(kLeft + x, y % 4000),
                (raster[static_cast<size_t>(y * 2 + x / 8)] & (0x80 >> (x % 8))) != 0);
    }
  }
}

// Images whose head claims more than the data holds, truncated and random
// streams: nothing crashes, the page stays bounded, the log says what was
// not drawn.
TEST_F(RendererTest, BadInputIsBoundedAndSaid) {
  // 65535 x 65535 bytes announced, 100 sent.
  Rendered r = Render(Cat({{kGs, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF}, Pattern(100, 7)}));
  EXPECT_TRUE(r.receipts.empty());
  EXPECT_EQ(r.Lines("not drawn: 100 of the 4294836225 image bytes came").size(), 1u);
  // Four gigabytes of graphics announced by GS 8 L.
  r = Render({kGs, '8', 'L', 0xFF, 0xFF, 0xFF, 0xFF, 48, 112, 48, 1, 1, 49, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x55});
  EXPECT_EQ(r.Lines("not drawn: 2 of the").size(), 1u);

  std::mt19937 random(11);
  const Bytes sample = Cat({B("Text\n"), {kGs, '!', 0x11, kEsc, 'a', 1, kGs, 'v', '0', 0, 2, 0, 4, 0}, Pattern(8, 8),
                            {kGs, 'k', 73, 5, '{', 'B', 'a', 'b', 'c', kFs, '&', 0x93, 0xFA, kGs, 'V', 0}});
  for (int round = 0; round < 200; ++round) {
    Bytes bytes = round % 2 ? Pattern(1 + random() % 3000, static_cast<uint32_t>(round))
                            : Bytes(sample.begin(), sample.begin() + static_cast<long>(random() % sample.size()));
    r = Render(bytes, {.maxPageDots = 2000});
    for (const Receipt& receipt : r.receipts) {
      ASSERT_LE(receipt.dots.Height(), 2000);
      ASSERT_GT(receipt.dots.Width(), 0);
    }
  }
}

// Pictures whose rows the PNG writer packs each its own way: blank and
// repeated rows, runs of the same eight dots longer than one copy, odd
// widths with half a byte at the end, and noise.
struct PngCase {
  const char* name;
  int width, height;
  bool cut;
  bool (*dot)(int x, int y, uint32_t noise);
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class ReceiptPngFile : public ::testing::TestWithParam<PngCase> {};

// The file read back by libpng holds every dot of the picture, black on
// white, and the grey dashes of the cut mark below it when the paper was cut.
TEST_P(ReceiptPngFile, ReadsBackDotForDot) {
  const PngCase& c = GetParam();
  Bitmap dots(c.width, c.height);
  std::mt19937 noise(7);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) dots.Set(x, y, c.dot(x, y, noise()));
  }
  tovek::test::TempFolder dir;
  const std::string path = dir.File("receipt.png");
  uint64_t size = 0;
  ASSERT_TRUE(tovek::test::Succeeded(WriteReceiptPng(path, dots, c.cut, UINT64_MAX, &size)));
  EXPECT_EQ(size, std::filesystem::file_size(path));
  const auto png = ReadPng(path);
  ASSERT_TRUE(png) << "libpng cannot read " << path;
  ASSERT_EQ(png->width, c.width);
  ASSERT_EQ(png->height, c.height + (c.cut ? kCutMarkRows : 0));
  int wrong = 0;
  for (int y = 0; y < png->height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const int want = y >= c.height ? (x % 12 < 8 ? kCutMarkGrey : 0xFF) : dots.Get(x, y) ? 0 : 0xFF;
      if (png->grey[static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)] != want &&
          wrong++ < 5) {
        ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ReceiptPngFile,
    ::testing::Values(
        PngCase{"Blank", 576, 300, true, [](int, int, uint32_t) { return false; }},
        PngCase{"AllBlack", 576, 40, false, [](int, int, uint32_t) { return true; }},
        PngCase{"OneDot", 1, 3, true, [](int, int y, uint32_t) { return y == 1; }},
        // 2,560 equal bytes of dots a row, 5,120 in the file: runs longer than the longest copy.
        PngCase{"WideRuns", 20480, 3, false, [](int x, int y, uint32_t) { return y != 1 && x % 8 < 3; }},
        PngCase{"ShortRuns", 576, 8, false, [](int x, int y, uint32_t) { return x % 8 == y % 8 && x / 24 % 2 == 0; }},
        PngCase{"OddWidth", 13, 9, true, [](int x, int y, uint32_t) { return (x + y) % 3 == 0; }},
        PngCase{"HalfByteAtTheEnd", 581, 17, false, [](int x, int y, uint32_t) { return x >= 560 || y % 4 == 0; }},
        PngCase{"RepeatedRows", 512, 700, true, [](int x, int y, uint32_t) { return y / 100 % 2 == 0 && x % 5 < 2; }},
        PngCase{"Noise", 576, 64, true, [](int, int, uint32_t n) { return n % 3 == 0; }},
        PngCase{"NoiseNarrow", 58, 64, false, [](int, int, uint32_t n) { return n % 2 == 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

// UTF-8 (FS ( C) in kx510: each character prints from the code page ESC t
// selects when it has the character (the test's iconv says which byte), else
// as ?. Random text of many characters the code page lacks says the first 32
// of each receipt on the log, and once that further ones are not said.
TEST_F(RendererTest, Utf8CharactersACodePageLacksAreSaidBounded) {
  std::mt19937 random(29);
  const struct {
    char32_t first, last;
  } kRanges[] = {{0x20, 0x7E}, {0xA0, 0x3FF}, {0x2500, 0x25FF}, {0x4E00, 0x9FFF}, {0x1F300, 0x1F5FF}};
  auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
  };
  constexpr int kColumns = 40, kLines = 30;
  Bytes line;
  std::vector<int> drawn;  // the code page's byte of each character, or '?'
  std::set<char32_t> lacking;
  for (int i = 0; i < kColumns * kLines; ++i) {
    const auto& range = kRanges[random() % std::size(kRanges)];
    const char32_t c = range.first + static_cast<char32_t>(random() % (range.last - range.first + 1));
    const std::string character = utf8(c);
    const Bytes code = Encoded(character, "CP437");
    drawn.push_back(code.size() == 1 ? code[0] : '?');
    if (code.size() != 1) lacking.insert(c);
    line.insert(line.end(), character.begin(), character.end());
    if (i % kColumns == kColumns - 1) line.push_back(kLf);
  }
  ASSERT_GT(lacking.size(), 100u);
  const Bytes receipt = Cat({{kEsc, 't', 0, kFs, '(', 'C', 2, 0, 48, 2}, line, {kGs, 'V', 0}});
  const Rendered r = Render(Cat({receipt, receipt}));
  ASSERT_EQ(r.receipts.size(), 2u);
  const int row = RowOfPosition(0);
  ASSERT_GE(row, 0);
  const Bitmap& dots = r.receipts[0].dots;
  for (size_t i = 0; i < drawn.size(); ++i) {
    const int x0 = kLeft + static_cast<int>(i % kColumns) * font::kFontAWidth;
    const int y0 = static_cast<int>(i / kColumns) * kDefaultLineSpacing;
    for (int y = 0; y < font::kFontAHeight; ++y) {
      for (int x = 0; x < font::kFontAWidth; ++x) {
        ASSERT_EQ(dots.Get(x0 + x, y0 + y), FontDot(0, row, static_cast<uint8_t>(drawn[i]), x, y))
            << "character " << i << ", dot " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(r.Lines(" is not in PC437, drawn as ?").size(), 2 * 32u) << "32 a receipt";
  EXPECT_EQ(r.Lines("drawn as ?; further ones are not said").size(), 2u);
}

}  // namespace
}  // namespace tovek::vprinter::test
