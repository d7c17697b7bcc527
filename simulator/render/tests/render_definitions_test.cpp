// What a program defines in the printer and prints later, on rendered dots:
// user-defined characters (ESC &, ESC %, ESC ?) in place of the font's, in
// both profiles.
#include <gtest/gtest.h>

#include "escpos/font_layout.h"
#include "simulator/render/tests/render_support.h"

// A setup names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter::test {
namespace {

namespace font = escpos::font;

constexpr uint8_t kEsc = 0x1B, kLf = 0x0A;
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

}  // namespace
}  // namespace tovek::vprinter::test
