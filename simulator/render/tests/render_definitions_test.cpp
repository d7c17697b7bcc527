// What a program defines in the printer and prints later, on rendered dots:
// user-defined characters (ESC &, ESC %, ESC ?) in place of the font's, in
// both profiles; graphics by key code (GS ( L / GS 8 L), NV graphics kept
// in the state folder across a restart, download graphics until then.
#include <gtest/gtest.h>

#include <filesystem>

#include "escpos/font_layout.h"
#include "simulator/render/tests/render_support.h"

// A setup names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter::test {
namespace {

namespace font = escpos::font;

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kLf = 0x0A;
constexpr int kLeft = 32;  // the print area on 80 mm paper starts here

// A character of `width` columns of three bytes: a diagonal band, different for every column.
Bytes Columns(int width, int seed) {
  Bytes b;
  for (int x = 0; x < width; ++x) {
    const uint32_t column = 0xF00000u >> ((x + seed) % 21);
    b.insert(b.end(), {static_cast<uint8_t>(column >> 16), static_cast<uint8_t>(column >> 8), static_cast<uint8_t>(column)});
  }
  return b;
}

// The picture of those columns, `height` dots of them.
Bitmap Picture(int width, int seed, int height) {
  Bitmap out(width, height);
  const Bytes b = Columns(width, seed);
  for (int x = 0; x < width; ++x) {
    const uint32_t column = b[3 * x] << 16 | b[3 * x + 1] << 8 | b[3 * x + 2];
    for (int y = 0; y < height; ++y) out.Set(x, y, (column >> (23 - y)) & 1);
  }
  return out;
}

struct UserCase {
  const char* name;
  Profile profile;
  int fontB;
};

class UserCharacters : public ::testing::TestWithParam<UserCase> {};

// ESC & defines codes of the font in use; with ESC % 1 they print in place of
// the font's characters (Font B's cell takes their top 17 dots), an undefined
// code prints the font's own; ESC ? n and ESC % 0 bring the font's back, and
// ESC @ clears every definition.
TEST_P(UserCharacters, PrintInPlaceOfTheFonts) {
  const UserCase& c = GetParam();
  const RenderSetup setup{.profile = {c.profile}};
  const int width = c.fontB ? font::kFontBWidth : font::kFontAWidth;
  const int height = c.fontB ? font::kFontBHeight : font::kFontAHeight;
  const Bytes font = {kEsc, 'M', static_cast<uint8_t>(c.fontB)};
  // 'A' 10 columns wide, 'B' as wide as the font's cell.
  const Bytes define = Cat({font, {kEsc, '&', 3, 'A', 'B', 10}, Columns(10, 0), {static_cast<uint8_t>(width)},
                            Columns(width, 7)});
  const Rendered plain = Render(Cat({font, B("ABC"), {kLf}}), setup);
  ASSERT_EQ(plain.receipts.size(), 1u);
  const Bitmap& fonts = plain.receipts[0].dots;
  auto fontCell = [&](int i) {
    Bitmap cell(width, height);
    cell.OrRows(fonts, 0, height, -(kLeft + i * width), 0);
    return cell;
  };

  Rendered r = Render(Cat({define, {kEsc, '%', 1}, B("ABC"), {kLf}}), setup);
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.Lines("2 characters of font " + std::string(c.fontB ? "B" : "A")).size(), 1u);
  const int top = 0;
  EXPECT_TRUE(SameDots(r.receipts[0].dots, kLeft, top, Picture(10, 0, height)));
  EXPECT_TRUE(SameDots(r.receipts[0].dots, kLeft + 10, top, Picture(width, 7, height)));
  EXPECT_TRUE(SameDots(r.receipts[0].dots, kLeft + 10 + width, top, fontCell(2))) << "C is not defined";

  for (const Bytes& back : {Bytes{kEsc, '?', 'A', kEsc, '?', 'B'}, Bytes{kEsc, '%', 0}, Bytes{kEsc, '@'}}) {
    SCOPED_TRACE(back[1]);
    r = Render(Cat({define, {kEsc, '%', 1}, back, font, {kEsc, '%', 1}, B("ABC"), {kLf}}), setup);
    ASSERT_EQ(r.receipts.size(), 1u);
    if (back[1] == '%') {
      // ESC % 0 then ESC % 1: the definitions are still there.
      EXPECT_TRUE(SameDots(r.receipts[0].dots, kLeft, top, Picture(10, 0, height)));
    } else {
      EXPECT_EQ(r.receipts[0].dots, fonts);
    }
  }
  // The definitions belong to their font: the other font prints its own characters.
  const Bytes other = {kEsc, 'M', static_cast<uint8_t>(1 - c.fontB)};
  r = Render(Cat({define, other, {kEsc, '%', 1}, B("ABC"), {kLf}}), setup);
  const Rendered otherPlain = Render(Cat({other, B("ABC"), {kLf}}), setup);
  ASSERT_EQ(r.receipts.size(), 1u);
  ASSERT_EQ(otherPlain.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots, otherPlain.receipts[0].dots);
}

INSTANTIATE_TEST_SUITE_P(Fonts, UserCharacters,
                         ::testing::Values(UserCase{"Kx510FontA", Profile::kKx510, 0},
                                           UserCase{"Kx510FontB", Profile::kKx510, 1},
                                           UserCase{"GenericFontA", Profile::kGeneric, 0},
                                           UserCase{"GenericFontB", Profile::kGeneric, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A definition that is not of three bytes a column, or outside codes 32 to
// 126, defines nothing, and says so.
TEST(UserCharactersRefused, SayWhy) {
  for (const Bytes& bad : {Cat({{kEsc, '&', 2, 'A', 'A', 2}, Bytes(4, 0xFF)}), Cat({{kEsc, '&', 3, 20, 20, 1}, Bytes(3, 0xFF)})}) {
    const Rendered r = Render(Cat({bad, {kEsc, '%', 1}, B("A"), {kLf}}));
    EXPECT_EQ(r.Lines("not defined, codes 32 to 126 of 3 bytes a column are").size(), 1u);
    const Rendered plain = Render(Cat({B("A"), {kLf}}));
    ASSERT_EQ(r.receipts.size(), 1u);
    EXPECT_EQ(r.receipts[0].dots, plain.receipts[0].dots);
  }
}

// A test picture of w x h dots: a checker of 4-dot squares with a frame.
Bitmap Checker(int w, int h) {
  Bitmap out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) out.Set(x, y, x == 0 || y == 0 || x == w - 1 || y == h - 1 || ((x / 4 + y / 4) & 1));
  }
  return out;
}

// GS ( L m fn params, its length in pL pH (or GS 8 L with four length bytes).
Bytes GraphicsCommand(uint8_t fn, const Bytes& params, bool eightL = false) {
  const size_t n = params.size() + 2;
  Bytes head = eightL ? Bytes{kGs, '8', 'L', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n >> 16), 0}
                      : Bytes{kGs, '(', 'L', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  return Cat({head, {48, fn}, params});
}

// fn 67 / 83 (rows) or 68 / 84 (columns): a definition of key kc1 kc2, one colour plane.
Bytes Define(uint8_t fn, uint8_t kc1, uint8_t kc2, const Bitmap& picture, bool eightL = false) {
  const int w = picture.Width(), h = picture.Height();
  Bytes dots;
  if (fn == 67 || fn == 83) {
    for (int y = 0; y < h; ++y) {
      for (int b = 0; b < (w + 7) / 8; ++b) dots.push_back(picture.Row(y)[b]);
    }
  } else {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < (h + 7) / 8; ++k) {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) v |= picture.Get(x, 8 * k + i) ? 0x80 >> i : 0;
        dots.push_back(v);
      }
    }
  }
  return GraphicsCommand(fn, Cat({{48, kc1, kc2, 1, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                   static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 49},
                                  dots}),
                         eightL);
}

Bytes PrintKey(uint8_t fn, uint8_t kc1, uint8_t kc2, uint8_t x = 1, uint8_t y = 1) {
  return GraphicsCommand(fn, {kc1, kc2, x, y});
}

struct GraphicsCase {
  const char* name;
  uint8_t define, print;  // fn of the definition and of the print
  bool eightL;
  int scaleX, scaleY;
};

class KeyedGraphics : public ::testing::TestWithParam<GraphicsCase> {};

// Graphics defined by key code print by it, dot for dot, in rows or columns,
// scaled as fn 69 / 85 asks.
TEST_P(KeyedGraphics, PrintByTheirKeyCode) {
  const GraphicsCase& c = GetParam();
  const Bitmap picture = Checker(40, 20);
  const Rendered r = Render(Cat({Define(c.define, 'G', '1', picture, c.eightL), Define(c.define, 'G', '2', Checker(8, 8)),
                                 PrintKey(c.print, 'G', '1', static_cast<uint8_t>(c.scaleX),
                                          static_cast<uint8_t>(c.scaleY))}));
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_TRUE(r.Lines("not drawn").empty());
  const Bitmap& dots = r.receipts[0].dots;
  EXPECT_EQ(dots.Height(), 20 * c.scaleY);
  EXPECT_TRUE(SameDots(dots, kLeft, 0, picture.Scaled(c.scaleX, c.scaleY)));
  EXPECT_EQ(Bounds(dots)->x1, kLeft + 40 * c.scaleX - 1);
}

INSTANTIATE_TEST_SUITE_P(Functions, KeyedGraphics,
                         ::testing::Values(GraphicsCase{"NvRows", 67, 69, false, 1, 1},
                                           GraphicsCase{"NvColumns", 68, 69, false, 2, 1},
                                           GraphicsCase{"NvRowsOfGs8L", 67, 69, true, 1, 2},
                                           GraphicsCase{"DownloadRows", 83, 85, false, 2, 2},
                                           GraphicsCase{"DownloadColumns", 84, 85, false, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// NV graphics are kept in the state folder: a printer started again prints
// them; download graphics are gone. Deleting a key (fn 66) or all of them
// ("CLR", fn 65) leaves nothing to print, said on the line.
TEST(KeyedGraphicsMemory, NvGraphicsSurviveARestart) {
  tovek::test::TempFolder state;
  const RenderSetup saving{.stateFolder = state.Path().string(), .saveState = true};
  const Bitmap picture = Checker(24, 16);
  Rendered r = Render(Cat({Define(67, 'N', '1', picture), Define(67, 'N', '2', picture), Define(83, 'D', '1', picture)}),
                      saving);
  EXPECT_TRUE(r.receipts.empty());
  EXPECT_TRUE(std::filesystem::exists(state.File("nv_graphics.bin")));

  r = Render(Cat({PrintKey(69, 'N', '1'), PrintKey(85, 'D', '1')}), saving);
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots.Height(), 16) << "the NV graphics only";
  EXPECT_TRUE(SameDots(r.receipts[0].dots, kLeft, 0, picture));
  EXPECT_EQ(r.Lines("graphics: print download graphics, key D1: no such graphics").size(), 1u);

  r = Render(Cat({GraphicsCommand(66, {'N', '1'}), PrintKey(69, 'N', '1'), PrintKey(69, 'N', '2')}), saving);
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(r.receipts[0].dots.Height(), 16) << "N2 only";
  r = Render(Cat({GraphicsCommand(65, {'C', 'L', 'R'}), PrintKey(69, 'N', '2')}), saving);
  EXPECT_TRUE(r.receipts.empty());
  EXPECT_EQ(r.Lines("key N2: no such graphics").size(), 1u);
}

}  // namespace
}  // namespace tovek::vprinter::test
