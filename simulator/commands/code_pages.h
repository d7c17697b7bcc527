// The code pages and double-byte character sets of the printer as text: the
// code page that ESC t n selects in a font data image (its row, whose
// position byte is n, and the name in the row's name line), the standard
// tables of the generic profile, the charsets glibc's iconv knows them by, the
// codec that turns printed bytes into characters and the decoding of printed
// bytes to UTF-8 for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "simulator/commands/profile.h"

namespace tovek::vprinter {

struct PrinterState;

struct CodePage {
  int row = 0;       // 0..5 in the font data image
  std::string name;  // "PC437", as the row's name line gives it
};

// The row whose position byte is n, with its name; nothing when no row has
// that position or the image is not a whole font data image.
std::optional<CodePage> FindCodePage(std::span<const uint8_t> image, uint8_t n);

// The charset iconv knows a code page by: "PC437" -> "CP437", "WPC1252" ->
// "CP1252", "katakana" -> "SHIFT_JIS" (its single bytes); empty for a name it
// does not know.
std::string CharsetOfCodePage(std::string_view name);

// The standard tables of ESC t n that glibc's iconv can map, by the numbers
// encoders send for them: the tables the generic profile holds. The katakana
// table is iconv's half-width katakana with the table's own block elements,
// box drawing and symbols around them (its charset kKatakanaTable).
inline constexpr const char* kKatakanaTable = "ESC/POS-KATAKANA";
struct StandardTable {
  uint8_t n = 0;
  const char* name = "";     // "PC437", "WPC1252", "ISO8859-7"
  const char* charset = "";  // iconv's name of it
};
std::span<const StandardTable> StandardTables();
const StandardTable* FindStandardTable(uint8_t n);

// A double-byte character set: iconv's name of it and the bytes that lead a
// character.
struct DoubleByteSet {
  const char* name = "";     // "GB18030", "JIS X 0208"
  const char* charset = "";  // iconv's name
  uint8_t lead[4] = {};      // lead bytes lead[0]..lead[1] and lead[2]..lead[3]
  bool fourByte = false;     // GB18030: a second byte 0x30..0x39 makes a code of four bytes
  bool japanese = false;     // FS C chooses JIS row-cell or Shift_JIS codes
  bool rowCell = false;      // its own codes are JIS row-cell codes; Shift_JIS only after FS C 1
  bool IsLead(uint8_t b) const { return (b >= lead[0] && b <= lead[1]) || (b >= lead[2] && b <= lead[3]); }
};
// The set of a compound-word font type, read in the codes its font is
// indexed by (1 GB2312 in EUC-CN, 2 Big5, 3 JIS X 0208 in row-cell codes,
// or Shift_JIS after FS C 1, 4 KS C 5601 in EUC-KR), nullptr for other types.
const DoubleByteSet* CompoundFontSet(int compoundType);
// The generic profile's sets: GB18030, Big5 (CP950), Shift_JIS (CP932), KS C 5601 (CP949).
const DoubleByteSet& GenericSet(DoubleByteSetId id);

// The Shift_JIS bytes of a JIS X 0208 row-cell code (both bytes 0x21..0x7E).
std::pair<uint8_t, uint8_t> JisToShiftJis(uint8_t first, uint8_t second);

// How printed bytes become characters: single bytes by a code page, UTF-8,
// or double-byte codes (Kanji mode) of a set.
struct TextCodec {
  std::string charset;                        // of single bytes 0x80..0xFF; empty: none
  bool utf8 = false;                          // FS ( C: UTF-8
  const DoubleByteSet* doubleByte = nullptr;  // its lead bytes start a double-byte code
  bool jis = false;                           // JIS row-cell codes: bytes 0x21..0x7E go in pairs
  // How many bytes the character starting with `seen` takes; 0 while the
  // bytes seen cannot tell (a GB18030 lead byte alone).
  size_t Length(std::span<const uint8_t> seen) const;
  // A whole character as a code point, or nothing.
  std::optional<char32_t> Decode(std::span<const uint8_t> character) const;
};

// The printer's codec in its state: the code page ESC t selects (in kx510 in
// the font data image `fontImage`, else row 0's; with no image, or in generic,
// the standard table), UTF-8 of FS ( C, and in Kanji mode (or with Shift_JIS
// codes chosen by FS C 1) the double-byte set: in kx510 the compound-word
// font's, in generic the Japanese set once FS C was sent, else the set of
// ESC R's country (8 Japan, 13 Korea, 15 China), else the profile's own.
// A set's codes are its own until FS C chooses the Japanese set's form.
TextCodec CodecOf(const PrinterState& state, std::span<const uint8_t> fontImage);

// Printed bytes as UTF-8 for the log: characters that convert are shown as
// themselves, quotes and backslashes escaped, control characters and bytes
// that do not convert as \xNN. A character cut off at the very end is left
// for the next call when `consumed` is given: *consumed says how many bytes
// were used.
std::string DecodeForLog(std::span<const uint8_t> bytes, const TextCodec& codec, size_t* consumed = nullptr);
// The same, appended to `out`.
void AppendForLog(std::string& out, std::span<const uint8_t> bytes, const TextCodec& codec,
                  size_t* consumed = nullptr);

// The international character sets of ESC R n (0 USA .. 13 Korea): the
// character set n puts at one of the twelve codes that differ between
// countries (# $ @ [ \ ] ^ ` { | } ~), or nothing for any other code or set.
inline constexpr uint8_t kNationalSetCount = 14;
std::optional<char32_t> NationalCharacter(uint8_t set, uint8_t code);

// One character code converted to a Unicode code point through iconv, or
// nothing; `bytes` is one character (one byte, or two for a double-byte code).
std::optional<char32_t> ToUnicode(std::span<const uint8_t> bytes, const std::string& charset);
// The single byte of `charset` that stands for a code point, or nothing.
std::optional<uint8_t> FromUnicode(char32_t c, const std::string& charset);

}  // namespace tovek::vprinter
