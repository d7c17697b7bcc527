#pragma once
// The printer's font memory as the setup tool writes it and the virtual
// printer reads it back: the regions of the 64 KB font data image, the dot
// layout of a glyph in each font, and the positions of the double-byte codes
// in the four compound-word font files. docs/FONTS.md describes the same with
// pictures; the setup tool, its data generator and the virtual printer all
// take them from here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace escpos::font {

// ---------------------------------------------------------------------------
// Font data image (FS C7): 65,536 bytes.

inline constexpr size_t kImageSize = 0x10000;
inline constexpr int kCodePageRows = 6;

// Font A: 12 x 24 dots, 24 rows of one 16-bit item each (48 bytes a character).
inline constexpr int kFontAWidth = 12;
inline constexpr int kFontAHeight = 24;
inline constexpr size_t kFontABytes = 48;
// Font B: a 9 x 17 cell; 17 rows of one byte (8 dots, the ninth column is
// always blank spacing), 17 bytes a character.
inline constexpr int kFontBWidth = 9;
inline constexpr int kFontBHeight = 17;
inline constexpr size_t kFontBBytes = 17;

// Row 0 (the default code page) holds all 256 characters; rows 1 to 5 hold
// their upper half (0x80 to 0xFF) only and share row 0's lower half.
inline constexpr size_t kFontARow0 = 0x0000;
inline constexpr size_t kFontAUpperRows = 0x3000;  // + 0x1800 * (row - 1)
inline constexpr size_t kFontAUpperStride = 0x1800;
inline constexpr size_t kFontBRow0 = 0xB000;
inline constexpr size_t kFontBUpperRows = 0xC100;  // + 0x880 * (row - 1)
inline constexpr size_t kFontBUpperStride = 0x880;

// Name lines: 32 bytes each (30 text bytes, 2 zero bytes), "    CodePage<r> : <name>".
inline constexpr size_t kNameLines = 0xF000;
inline constexpr size_t kNameLineStride = 32;
inline constexpr size_t kNameLineText = 30;
// Position bytes: the ESC t number of each row.
inline constexpr size_t kPositions = 0xF0C0;
// Self-test headings: 32 and 35 bytes, each holding the 15-byte model name field.
inline constexpr size_t kHeading1 = 0xFC00;
inline constexpr size_t kHeading1Length = 32;
inline constexpr size_t kHeading1ModelName = 0xFC03;
inline constexpr size_t kHeading2 = 0xFC20;
inline constexpr size_t kHeading2Length = 35;
inline constexpr size_t kHeading2ModelName = 0xFC29;
inline constexpr size_t kModelNameLength = 15;
// The maker's identification text, 16 ASCII bytes at the end of the image.
inline constexpr size_t kMakerText = 0xFFF0;
inline constexpr char kMakerIdentification[] = "TOVEK FONT IMAGE";
static_assert(sizeof(kMakerIdentification) == 17, "the identification text is 16 bytes");

// Offset of character c of Font A / Font B for the code page of the given row
// (0 to 5), as the printer finds it: the lower half always comes from row 0.
inline constexpr size_t FontAOffset(int row, uint8_t c) {
  if (row == 0 || c < 0x80) return kFontARow0 + kFontABytes * c;
  return kFontAUpperRows + kFontAUpperStride * static_cast<size_t>(row - 1) + kFontABytes * (c - 0x80u);
}
inline constexpr size_t FontBOffset(int row, uint8_t c) {
  if (row == 0 || c < 0x80) return kFontBRow0 + kFontBBytes * c;
  return kFontBUpperRows + kFontBUpperStride * static_cast<size_t>(row - 1) + kFontBBytes * (c - 0x80u);
}

// Dot (x, y) of a Font A glyph at `glyph` (48 bytes in the image). Row y is
// the 16-bit item y, stored low byte first: its bit 15 (bit 7 of the second
// byte) is column 0, its bit 4 column 11; bits 3..0 are unused.
inline bool FontADot(const uint8_t* glyph, int x, int y) {
  const unsigned row = glyph[2 * y] | (glyph[2 * y + 1] << 8);
  return (row & (0x8000u >> x)) != 0;
}
// Dot (x, y) of a Font B glyph (17 bytes): byte y is row y, bit 7 column 0;
// column 8 is never set.
inline bool FontBDot(const uint8_t* glyph, int x, int y) {
  return x < 8 && (glyph[y] & (0x80u >> x)) != 0;
}

// ---------------------------------------------------------------------------
// Compound-word fonts (FS C9): 24 x 24 dots, 72 bytes a glyph, 3 bytes a row
// from the top, bit 7 of a row's first byte is column 0, bit 0 of its third
// byte column 23.

inline constexpr int kCompoundDots = 24;
inline constexpr size_t kCompoundGlyphBytes = 72;

inline bool CompoundDot(const uint8_t* glyph, int x, int y) {
  return (glyph[3 * y + x / 8] & (0x80u >> (x % 8))) != 0;
}

// The font types of FS C9 0 n.
enum class CompoundType : int { Gb2312 = 1, Big5 = 2, JisX0208 = 3, Korean = 4 };

// Glyphs in each file: the file holds exactly this many times 72 bytes.
inline constexpr size_t CompoundGlyphCount(int fontType) {
  switch (fontType) {
    case 1: return 8334;   // GB2312: rows 0xA1..0xF7 x 94 cells (8178), then 156 blank glyphs
    case 2: return 13973;  // Big5: leads 0xA1..0xF9 x 157 trails
    case 3: return 7806;   // JIS X 0208: rows 1..83 x 94, row 84 cells 1..4
    case 4: return 8648;   // KS X 1001: rows 1..94 less the user rows 41 and 94, x 94
    default: return 0;
  }
}

// The glyph position of a double-byte code (lead, trail) in the file of the
// font type, or nothing when the code has none (outside the ranges below).
//   1 GB2312, EUC form:  lead 0xA1..0xF7, trail 0xA1..0xFE:
//                        (lead - 0xA1) * 94 + (trail - 0xA1)
//   2 Big5:              lead 0xA1..0xF9, trail 0x40..0x7E then 0xA1..0xFE:
//                        (lead - 0xA1) * 157 + trail index (0..62, 63..156)
//   3 JIS X 0208, Shift_JIS form: lead 0x81..0x9F, 0xE0..0xEF, trail
//                        0x40..0x7E, 0x80..0xFC, giving row (ku) and cell
//                        (ten): (ku - 1) * 94 + (ten - 1), rows 1..84 (row 84
//                        cells 1..4 only)
//   4 KS X 1001, EUC form: lead 0xA1..0xC8, 0xCA..0xFD, trail 0xA1..0xFE:
//                        row index (lead - 0xA1, one less from 0xCA on) * 94 +
//                        (trail - 0xA1)
inline constexpr std::optional<size_t> CompoundGlyphPosition(int fontType, uint8_t lead, uint8_t trail) {
  switch (fontType) {
    case 1:
      if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) return std::nullopt;
      return (lead - 0xA1u) * 94 + (trail - 0xA1u);
    case 2: {
      if (lead < 0xA1 || lead > 0xF9) return std::nullopt;
      size_t cell;
      if (trail >= 0x40 && trail <= 0x7E) {
        cell = trail - 0x40u;
      } else if (trail >= 0xA1 && trail <= 0xFE) {
        cell = trail - 0xA1u + 63;
      } else {
        return std::nullopt;
      }
      return (lead - 0xA1u) * 157 + cell;
    }
    case 3: {
      unsigned pair;
      if (lead >= 0x81 && lead <= 0x9F) {
        pair = lead - 0x81u;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        pair = lead - 0xC1u;
      } else {
        return std::nullopt;
      }
      unsigned ku = 2 * pair + 1, ten;
      if (trail >= 0x40 && trail <= 0x7E) {
        ten = trail - 0x3Fu;
      } else if (trail >= 0x80 && trail <= 0x9E) {
        ten = trail - 0x40u;
      } else if (trail >= 0x9F && trail <= 0xFC) {
        ++ku;
        ten = trail - 0x9Eu;
      } else {
        return std::nullopt;
      }
      const size_t position = (ku - 1) * 94 + (ten - 1);
      if (position >= CompoundGlyphCount(3)) return std::nullopt;
      return position;
    }
    case 4: {
      if (lead < 0xA1 || lead > 0xFD || lead == 0xC9 || trail < 0xA1 || trail > 0xFE) return std::nullopt;
      const unsigned row = lead < 0xC9 ? lead - 0xA1u : lead - 0xA2u;
      return row * 94 + (trail - 0xA1u);
    }
    default:
      return std::nullopt;
  }
}

// The code whose glyph sits at a position (the inverse of the above), or
// nothing for a position that belongs to no code (GB2312's blank tail).
inline constexpr std::optional<std::pair<uint8_t, uint8_t>> CompoundGlyphCode(int fontType, size_t position) {
  if (position >= CompoundGlyphCount(fontType)) return std::nullopt;
  auto pair = [](unsigned a, unsigned b) {
    return std::make_pair(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
  };
  switch (fontType) {
    case 1:
      if (position >= 87 * 94) return std::nullopt;
      return pair(0xA1 + position / 94, 0xA1 + position % 94);
    case 2: {
      const unsigned cell = position % 157;
      return pair(0xA1 + position / 157, cell < 63 ? 0x40 + cell : 0xA1 + cell - 63);
    }
    case 3: {
      const unsigned ku = static_cast<unsigned>(position / 94) + 1, ten = position % 94 + 1;
      const unsigned lead = (ku + 1) / 2 + (ku <= 62 ? 0x80 : 0xC0);
      unsigned trail;
      if (ku % 2 == 0) {
        trail = ten + 0x9E;
      } else {
        trail = ten + (ten <= 63 ? 0x3F : 0x40);
      }
      return pair(lead, trail);
    }
    case 4: {
      const unsigned row = static_cast<unsigned>(position / 94);
      return pair(row < 40 ? 0xA1 + row : 0xA2 + row, 0xA1 + position % 94);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace escpos::font
