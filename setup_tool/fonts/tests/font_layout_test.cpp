// The glyph position rules of the compound-word fonts and the shipped font
// data generated from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "escpos/font_layout.h"
#include "platform/base/raw_file.h"

namespace {

namespace font = escpos::font;

struct CompoundCase {
  const char* name;
  int type;
  size_t glyphs;
  size_t fileLength;
  // A character and where it lies.
  uint8_t lead, trail;
  size_t position;
};

const CompoundCase kCompoundCases[] = {
    // 啊, the first hanzi of GB2312 (row 16, cell 1).
    {"ex_SimplifiedChinese.code", 1, 8334, 600048, 0xB0, 0xA1, 15 * 94},
    // 一, the first frequent hanzi of Big5.
    {"ex_TraditionalChinese.code", 2, 13973, 1006056, 0xA4, 0x40, 3 * 157},
    // あ, JIS X 0208 row 4 cell 2, Shift_JIS 0x82A0.
    {"ex_JISx0208.code", 3, 7806, 562032, 0x82, 0xA0, 3 * 94 + 1},
    // 가, the first Hangul syllable of KS X 1001.
    {"ex_Korean.code", 4, 8648, 622656, 0xB0, 0xA1, 15 * 94},
};

class CompoundLayout : public ::testing::TestWithParam<CompoundCase> {};

std::vector<uint8_t> ReadShipped(const std::string& name) {
  return tovek::ReadFileBytes(std::filesystem::path(KESTROVA_TEST_SEED_DIR) / "Codepage Table" / name);
}

bool Blank(const std::vector<uint8_t>& file, size_t position) {
  for (size_t i = 0; i < font::kCompoundGlyphBytes; ++i)
    if (file[position * font::kCompoundGlyphBytes + i] != 0) return false;
  return true;
}

TEST_P(CompoundLayout, EveryPositionIsTheGlyphOfExactlyOneCode) {
  const CompoundCase& c = GetParam();
  EXPECT_EQ(font::CompoundGlyphCount(c.type), c.glyphs);
  EXPECT_EQ(c.glyphs * font::kCompoundGlyphBytes, c.fileLength);
  size_t coded = 0;
  for (size_t p = 0; p < c.glyphs; ++p) {
    const auto code = font::CompoundGlyphCode(c.type, p);
    if (!code) continue;
    ++coded;
    ASSERT_EQ(font::CompoundGlyphPosition(c.type, code->first, code->second), p) << "position " << p;
  }
  // Only GB2312 has positions beyond its character set (the blank tail).
  EXPECT_EQ(coded, c.type == 1 ? 87u * 94 : c.glyphs);
  // Every code maps inside the file, and back to itself.
  size_t mapped = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      const auto p = font::CompoundGlyphPosition(c.type, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (!p) continue;
      ++mapped;
      ASSERT_LT(*p, c.glyphs);
      const auto back = font::CompoundGlyphCode(c.type, *p);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->first, lead);
      EXPECT_EQ(back->second, trail);
    }
  }
  EXPECT_EQ(mapped, coded);
  EXPECT_EQ(font::CompoundGlyphPosition(c.type, c.lead, c.trail), c.position);
}

TEST_P(CompoundLayout, ShippedFileHasItsLengthAndDrawsItsCharacters) {
  const CompoundCase& c = GetParam();
  const std::vector<uint8_t> file = ReadShipped(c.name);
  ASSERT_EQ(file.size(), c.fileLength);
  EXPECT_FALSE(Blank(file, c.position)) << "the glyph of " << std::hex << int(c.lead) << int(c.trail);
  // The ideographic space (first cell of each set, Big5 0xA140) is blank.
  EXPECT_TRUE(Blank(file, 0));
  if (c.type == 1) {
    for (size_t p = 87 * 94; p < c.glyphs; ++p) ASSERT_TRUE(Blank(file, p)) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CompoundLayout, ::testing::ValuesIn(kCompoundCases),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

TEST(CompoundLayout, CodesOutsideTheSetsHaveNoGlyph) {
  EXPECT_FALSE(font::CompoundGlyphPosition(1, 0xF8, 0xA1));  // beyond row 87
  EXPECT_FALSE(font::CompoundGlyphPosition(1, 0xB0, 0x40));
  EXPECT_FALSE(font::CompoundGlyphPosition(2, 0xA4, 0x7F));  // between Big5's two trail ranges
  EXPECT_FALSE(font::CompoundGlyphPosition(2, 0xFA, 0x40));
  EXPECT_FALSE(font::CompoundGlyphPosition(3, 0xEA, 0xA5));  // row 84 cell 5
  EXPECT_TRUE(font::CompoundGlyphPosition(3, 0xEA, 0xA2));   // row 84 cell 4
  EXPECT_FALSE(font::CompoundGlyphPosition(3, 0xA0, 0x40));
  EXPECT_FALSE(font::CompoundGlyphPosition(4, 0xC9, 0xA1));  // user-defined rows
  EXPECT_FALSE(font::CompoundGlyphPosition(4, 0xFE, 0xA1));
  EXPECT_EQ(font::CompoundGlyphPosition(4, 0xCA, 0xA1), 40u * 94);
  EXPECT_FALSE(font::CompoundGlyphPosition(5, 0xB0, 0xA1));
}

TEST(FontImageLayout, CharacterOffsetsShareRowZerosLowerHalf) {
  EXPECT_EQ(font::FontAOffset(0, 0xFF), 0x0000u + 48 * 0xFF);
  EXPECT_EQ(font::FontAOffset(3, 0x41), 48u * 0x41);
  EXPECT_EQ(font::FontAOffset(1, 0x80), 0x3000u);
  EXPECT_EQ(font::FontAOffset(5, 0xFF), 0x3000u + 4 * 0x1800 + 48 * 0x7F);
  EXPECT_EQ(font::FontAOffset(5, 0xFF) + 48, 0xA800u);
  EXPECT_EQ(font::FontBOffset(1, 0x80), 0xC100u);
  EXPECT_EQ(font::FontBOffset(5, 0xFF) + 17, 0xEB80u);
  const uint8_t a[48] = {0x10, 0x80};  // row 0 = 0x8010: columns 0 and 11
  EXPECT_TRUE(font::FontADot(a, 0, 0));
  EXPECT_TRUE(font::FontADot(a, 11, 0));
  EXPECT_FALSE(font::FontADot(a, 1, 0));
  const uint8_t b[17] = {0x81};
  EXPECT_TRUE(font::FontBDot(b, 0, 0));
  EXPECT_TRUE(font::FontBDot(b, 7, 0));
  EXPECT_FALSE(font::FontBDot(b, 8, 0));
  uint8_t g[72] = {};
  g[3 * 5 + 2] = 0x01;  // row 5, column 23
  EXPECT_TRUE(font::CompoundDot(g, 23, 5));
  EXPECT_FALSE(font::CompoundDot(g, 22, 5));
}

}  // namespace
