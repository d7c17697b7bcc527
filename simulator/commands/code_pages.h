// The code pages and double-byte character sets of the printer as text: the
// code page that ESC t n selects in a font data image (its row, whose
// position byte is n, and the name in the row's name line), the charset glibc's
// iconv knows it by, and the decoding of printed bytes to UTF-8 for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovek::vprinter {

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
// The code page of the ESC/POS standard table number n, for a printer that has
// no font data image: empty for numbers it does not know.
std::string StandardCodePage(uint8_t n);
// The charset of a compound-word font type (1 GB2312, 2 Big5, 3 Shift_JIS,
// 4 EUC-KR); nullptr for other types.
const char* CharsetOfCompoundType(int type);

// True for a byte that starts a double-byte character of the compound-word
// font type (the forms docs/FONTS.md lists).
bool IsLeadByte(int compoundType, uint8_t b);

// Printed bytes as UTF-8 for the log, through iconv from `charset` (empty:
// none): characters that convert are shown as themselves, quotes and
// backslashes escaped, control characters and bytes that do not convert as
// \xNN. With doubleByte (Kanji mode of `compoundType`), a lead byte takes the
// byte after it. A lead byte at the very end is left for the next call:
// *consumed says how many bytes were used.
std::string DecodeForLog(std::span<const uint8_t> bytes, const std::string& charset, int compoundType,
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
