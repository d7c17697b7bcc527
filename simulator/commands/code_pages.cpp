/*
 * Works out which characters the printer's text bytes stand for, and writes them as UTF-8 for the
 * log. CodecOf reads the printer state and picks a single-byte charset, UTF-8 or a double-byte
 * set. The codec's Length then cuts a character off the buffer and Decode maps it, through
 * ToUnicode for all but multi-byte UTF-8. AppendForLog runs that loop over a buffer. FromUnicode
 * searches the same upper-half tables the other way; these are built on first use and kept for
 * each thread.
 */
#include "simulator/commands/code_pages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>

#include "escpos/font_layout.h"
#include "simulator/commands/byte_runs.h"
#include "simulator/commands/charset.h"
#include "simulator/printer_state.h"

namespace tovek::vprinter {
namespace {

namespace font = escpos::font;

// The katakana table of ESC t 1 beyond JIS X 0201's half-width katakana (A1
// to DF, iconv's SHIFT_JIS single bytes): block elements and box drawing at
// 80 to 9F, box drawing, shapes, card suits and units at E0 to FF.
constexpr char16_t kKatakanaLow[32] = {
    0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588, 0x258F, 0x258E, 0x258D,
    0x258C, 0x258B, 0x258A, 0x2589, 0x253C, 0x2534, 0x252C, 0x2524, 0x251C, 0x2594, 0x2500,
    0x2502, 0x2595, 0x250C, 0x2510, 0x2514, 0x2518, 0x256D, 0x256E, 0x2570, 0x256F};
// Indexed by byte - 0xE0: F1 is entry 17, 0x5186.
constexpr char16_t kKatakanaHigh[32] = {
    0x2550, 0x255E, 0x256A, 0x2561, 0x25E2, 0x25E3, 0x25E5, 0x25E4, 0x2660, 0x2665, 0x2666,
    0x2663, 0x25CF, 0x25CB, 0x2571, 0x2572, 0x2573, 0x5186, 0x5E74, 0x6708, 0x65E5, 0x6642,
    0x5206, 0x79D2, 0x3012, 0x5E02, 0x533A, 0x753A, 0x6751, 0x4EBA, 0x2593, 0x00A0};

// The upper half of a single-byte charset as code points (0: no character).
const std::array<char32_t, 128>& UpperHalf(const std::string& charset) {
  // References into a std::map stay valid when other entries are added, so a returned table
  // outlives later calls for other charsets on the same thread.
  thread_local std::map<std::string, std::array<char32_t, 128>> t_tables;
  auto it = t_tables.find(charset);
  if (it != t_tables.end()) return it->second;
  std::array<char32_t, 128> table{};
  const bool katakana = charset == kKatakanaTable;
  const std::string source = katakana ? "SHIFT_JIS" : charset;
  for (int b = 0x80; b < 0x100; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    char32_t& c = table[static_cast<size_t>(b - 0x80)];
    if (katakana && b < 0xA0) {
      c = kKatakanaLow[b - 0x80];
    } else if (katakana && b == 0xA0) {
      c = 0x00A0;
    } else if (katakana && b >= 0xE0) {
      c = kKatakanaHigh[b - 0xE0];
    } else {
      // A byte that is no whole character by itself, such as a lead byte, stays 0. So does the
      // whole table when the charset is unknown.
      c = CharsetToUnicode(std::span(&byte, 1), source).value_or(0);
    }
  }
  return t_tables.emplace(charset, table).first->second;
}

// c must be a valid code point, as nothing is checked here. U+20AC takes the three-byte branch:
// 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendEscaped(std::string& out, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
  }
}

// A code point worth showing: no control characters (C0, DEL, C1).
bool Shown(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c < 0xA0); }

}  // namespace

// Scans the rows for the one whose position byte is n; if several have it, the first wins. The
// exact size check comes first because the offsets below assume the full image layout.
std::optional<CodePage> FindCodePage(std::span<const uint8_t> image, uint8_t n) {
  if (image.size() != font::kImageSize) return std::nullopt;
  for (int r = 0; r < font::kCodePageRows; ++r) {
    if (image[font::kPositions + static_cast<size_t>(r)] != n) continue;
    // "    CodePage<r> : <name>" padded with blanks.
    const auto line = image.subspan(font::kNameLines + font::kNameLineStride * static_cast<size_t>(r),
                                    font::kNameLineText);
    std::string text(line.begin(), line.end());
    const size_t colon = text.find(" : ");
    // A line without the separator gives an empty name, but the row still counts as found.
    std::string name = colon == std::string::npos ? std::string() : text.substr(colon + 3);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return CodePage{r, name};
  }
  return std::nullopt;
}

// Maps a font's page name to an iconv charset, whatever its letter case: "WPC1252" becomes
// "CP1252" and "PC437" becomes "CP437". An empty result means no charset is known, and ToUnicode
// then maps ASCII alone.
std::string CharsetOfCodePage(std::string_view name) {
  std::string upper;
  // toupper is undefined for negative values, which a plain char above 0x7F can have.
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view u = upper;
  if (u == "KATAKANA") return "SHIFT_JIS";
  // The rest must be digits to its end: a name with a suffix after the number is not taken for
  // that page.
  if (u.substr(0, 3) == "WPC" && digits(u.substr(3))) return "CP" + std::string(u.substr(3));
  if (u.substr(0, 2) == "PC" && digits(u.substr(2))) return "CP" + std::string(u.substr(2));
  if (u.substr(0, 2) == "CP" && digits(u.substr(2))) return std::string(u);
  if (u.substr(0, 7) == "ISO8859") return std::string(u);
  return {};
}

namespace {

// The standard table numbers of ESC t with glibc's iconv name of each table;
// the others (Thai, TCVN-3, PC720, PC853, PC1098, ...) iconv cannot map.
constexpr StandardTable kStandardTables[] = {
    {0, "PC437", "CP437"},         {1, "katakana", kKatakanaTable},  {2, "PC850", "CP850"},
    {3, "PC860", "CP860"},         {4, "PC863", "CP863"},         {5, "PC865", "CP865"},
    {11, "PC851", "CP851"},        {13, "PC857", "CP857"},        {14, "PC737", "CP737"},
    {15, "ISO8859-7", "ISO-8859-7"}, {16, "WPC1252", "CP1252"},   {17, "PC866", "CP866"},
    {18, "PC852", "CP852"},        {19, "PC858", "CP858"},        {33, "WPC775", "CP775"},
    {34, "PC855", "CP855"},        {35, "PC861", "CP861"},        {36, "PC862", "CP862"},
    {37, "PC864", "CP864"},        {38, "PC869", "CP869"},        {39, "ISO8859-2", "ISO-8859-2"},
    {40, "ISO8859-15", "ISO-8859-15"}, {42, "PC774", "CP774"},    {43, "PC772", "CP772"},
    {44, "PC1125", "CP1125"},      {45, "WPC1250", "CP1250"},     {46, "WPC1251", "CP1251"},
    {47, "WPC1253", "CP1253"},     {48, "WPC1254", "CP1254"},     {49, "WPC1255", "CP1255"},
    {50, "WPC1256", "CP1256"},     {51, "WPC1257", "CP1257"},     {52, "WPC1258", "CP1258"},
    {53, "KZ-1048", "RK1048"},
};

// CompoundFontSet indexes this by compound type - 1, so the order of the rows is fixed. The pair
// 1, 0 is an empty second range of lead bytes.
constexpr DoubleByteSet kCompoundSets[] = {
    {"GB2312", "GB2312", {0xA1, 0xF7, 1, 0}},
    {"Big5", "BIG5", {0xA1, 0xF9, 1, 0}},
    {"JIS X 0208", "SHIFT_JIS", {0x81, 0x9F, 0xE0, 0xEF}, false, true, true},
    {"KS C 5601", "EUC-KR", {0xA1, 0xFE, 1, 0}},
};

// GenericSet indexes this by the value of DoubleByteSetId, so the rows must keep the order of that
// enumeration.
constexpr DoubleByteSet kGenericSets[] = {
    {"GB18030", "GB18030", {0x81, 0xFE, 1, 0}, true},
    {"Big5", "CP950", {0x81, 0xFE, 1, 0}},
    {"Shift_JIS", "CP932", {0x81, 0x9F, 0xE0, 0xFC}, false, true},
    {"KS C 5601", "CP949", {0x81, 0xFE, 1, 0}},
};

// ESC R's countries that name a double-byte set.
constexpr uint8_t kJapan = 8, kKorea = 13, kChina = 15;

// Judges by the lead byte alone; Decode checks the continuation bytes later.
size_t Utf8Length(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;  // a continuation byte or no lead byte of UTF-8: a character of its own, which does not decode
}

}  // namespace

std::span<const StandardTable> StandardTables() { return kStandardTables; }

const StandardTable* FindStandardTable(uint8_t n) {
  for (const StandardTable& t : kStandardTables) {
    if (t.n == n) return &t;
  }
  return nullptr;
}

// Types outside 1 to 4 give null, which CodecOf takes as having no double-byte set.
const DoubleByteSet* CompoundFontSet(int compoundType) {
  return compoundType >= 1 && compoundType <= 4 ? &kCompoundSets[compoundType - 1] : nullptr;
}

const DoubleByteSet& GenericSet(DoubleByteSetId id) { return kGenericSets[static_cast<size_t>(id)]; }

// Both bytes must be 0x21 to 0x7E. For 30 21, row is 15 and cell 0, so lead is 7 + 0x81 = 0x88 and
// trail 0x9F.
std::pair<uint8_t, uint8_t> JisToShiftJis(uint8_t first, uint8_t second) {
  const int row = first - 0x21, cell = second - 0x21;  // both 0..93
  // Two rows share each lead byte. Rows 0 to 61 take 81 to 9F and the rest start at E0, which
  // skips the single-byte katakana between them.
  const int lead = row / 2 + (row < 62 ? 0x81 : 0xC1);
  // An even row takes trail bytes 40 to 9E and steps over 7F, hence 0x41 from cell 63 on; an odd
  // row takes 9F to FC.
  const int trail = row % 2 ? cell + 0x9F : cell + (cell < 63 ? 0x40 : 0x41);
  return {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
}

// Tells how many bytes the character at the start of seen takes, which may be more than seen
// holds. 0 means that more bytes are needed to tell.
size_t TextCodec::Length(std::span<const uint8_t> seen) const {
  if (seen.empty()) return 0;
  const uint8_t b = seen[0];
  if (utf8) return Utf8Length(b);
  if (!doubleByte) return 1;
  // JIS codes are seven-bit, so the set's own lead byte ranges do not apply; a blank or a control
  // byte stays single.
  if (jis) return b >= 0x21 && b <= 0x7E ? 2 : 1;
  if (!doubleByte->IsLead(b)) return 1;
  if (!doubleByte->fourByte) return 2;
  if (seen.size() < 2) return 0;
  // In the four-byte set a second byte of 30 to 39 marks the long form: 81 30 starts four bytes,
  // 81 40 is two.
  return seen[1] >= 0x30 && seen[1] <= 0x39 ? 4 : 2;
}

// Expects exactly one character, as Length cuts it; a multi-byte UTF-8 character of the wrong size
// gives none.
std::optional<char32_t> TextCodec::Decode(std::span<const uint8_t> character) const {
  if (character.empty()) return std::nullopt;
  if (character.size() == 1) return ToUnicode(character, charset);
  if (utf8) {
    if (character.size() != Utf8Length(character[0])) return std::nullopt;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC starts with 2, then becomes 0x82 and 0x20AC.
    char32_t c = character[0] & (0x7F >> character.size());
    for (size_t i = 1; i < character.size(); ++i) {
      if ((character[i] & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (character[i] & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the least value 0x80 for two bytes, and is refused.
    if (c < kLeast[character.size()] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
  }
  if (!doubleByte) return std::nullopt;
  if (jis) {
    if (character.size() != 2 || character[1] < 0x21 || character[1] > 0x7E) return std::nullopt;
    // The charsets of the Japanese sets are forms of Shift_JIS, so a JIS code has to be turned
    // into one before the lookup.
    const auto [lead, trail] = JisToShiftJis(character[0], character[1]);
    const uint8_t sjis[] = {lead, trail};
    return ToUnicode(sjis, doubleByte->charset);
  }
  return ToUnicode(character, doubleByte->charset);
}

// Settles the single-byte charset first, since single bytes need it in the other modes too, then
// UTF-8, then the double-byte set.
TextCodec CodecOf(const PrinterState& state, std::span<const uint8_t> fontImage) {
  const PrintState& p = state.print;
  const bool generic = state.profile.kind == Profile::kGeneric;
  TextCodec codec;
  if (!generic && !fontImage.empty()) {
    if (const auto page = FindCodePage(fontImage, p.codeTable)) {
      codec.charset = CharsetOfCodePage(page->name);
    } else if (const auto first = FindCodePage(fontImage, fontImage[escpos::font::kPositions])) {
      codec.charset = CharsetOfCodePage(first->name);  // no row has that position: row 0's
    }
  } else if (const StandardTable* table = FindStandardTable(p.codeTable)) {
    codec.charset = table->charset;
  } else if (generic) {
    // This relies on PC437 staying the first row of the table.
    codec.charset = kStandardTables[0].charset;  // a table it lacks: PC437 is drawn
  }
  codec.utf8 = p.utf8;
  // UTF-8 wins over kanji mode and the code system: doubleByte and jis keep their defaults.
  if (codec.utf8) return codec;
  const DoubleByteSet* set = nullptr;
  if (!generic) {
    set = CompoundFontSet(CompoundTypeInUse(state));
  } else if (p.codeSystem != CodeSystem::kNotChosen || p.internationalSet == kJapan) {
    // A chosen code system means Japanese text, so it is tested before the other countries of ESC
    // R.
    set = &GenericSet(DoubleByteSetId::kShiftJis);
  } else if (p.internationalSet == kKorea) {
    set = &GenericSet(DoubleByteSetId::kKsc5601);
  } else if (p.internationalSet == kChina) {
    set = &GenericSet(DoubleByteSetId::kGb18030);
  } else {
    set = &GenericSet(state.profile.doubleByte);
  }
  if (!set) return codec;
  const bool japanese = set->japanese;
  // Shift_JIS lead bytes lie above ASCII, so with that code system double-byte text needs no kanji
  // mode. In other cases the set is used in kanji mode alone.
  if (p.kanji || (japanese && p.codeSystem == CodeSystem::kShiftJis)) {
    codec.doubleByte = set;
    const bool ownCodes = p.codeSystem == CodeSystem::kNotChosen;
    // With no code system chosen, a set with rowCell reads JIS codes, so 30 21 is one character. A
    // chosen Shift_JIS turns this off even for such a set.
    codec.jis = japanese && (p.codeSystem == CodeSystem::kJis || (ownCodes && set->rowCell));
  }
  return codec;
}

// ASCII is mapped before the charset is looked at, so 0x5C is a backslash in each charset and an
// empty charset still yields ASCII.
std::optional<char32_t> ToUnicode(std::span<const uint8_t> bytes, const std::string& charset) {
  if (bytes.size() == 1 && bytes[0] < 0x80) return bytes[0];
  if (charset.empty()) return std::nullopt;
  if (bytes.size() == 1) {
    // The ASCII test above leaves bytes from 0x80 on, so the index is 0 to 127.
    const char32_t c = UpperHalf(charset)[bytes[0] - 0x80u];
    return c ? std::optional<char32_t>(c) : std::nullopt;
  }
  return CharsetToUnicode(bytes, charset);
}

// Finds single-byte codes alone; double-byte characters give none. If a table holds a character
// twice, the lowest byte wins: the katakana table has U+00A0 at A0 and FF, and A0 is returned. The
// 0 of empty entries cannot match, as c is at least 0x80 by then.
std::optional<uint8_t> FromUnicode(char32_t c, const std::string& charset) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  if (charset.empty()) return std::nullopt;
  const auto& upper = UpperHalf(charset);
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string DecodeForLog(std::span<const uint8_t> bytes, const TextCodec& codec, size_t* consumed) {
  std::string out;
  AppendForLog(out, bytes, codec, consumed);
  return out;
}

// Appends to out without clearing it. With consumed given, an incomplete character at the end is
// left out and *consumed is the offset where it starts, so the caller can pass it again with the
// bytes that follow. With null, the whole buffer is written.
void AppendForLog(std::string& out, std::span<const uint8_t> bytes, const TextCodec& codec, size_t* consumed) {
  size_t i = 0;
  while (i < bytes.size()) {
    // In a jis codec a printable byte can be the first half of a character, as 30 is in 30 21, so
    // a run of them cannot be copied.
    if (!codec.jis) {
      // Printable ASCII is a character of its own in every other codec, shown
      // as it is: a run at a time.
      const size_t plain = PlainAsciiRun(bytes.data() + i, bytes.size() - i);
      out.append(reinterpret_cast<const char*>(bytes.data() + i), plain);
      i += plain;
      if (i == bytes.size()) break;
    }
    const auto rest = bytes.subspan(i);
    size_t need = codec.Length(rest);
    // A need of 0 comes from a four-byte set when its second byte has not arrived.
    if (need == 0 || need > rest.size()) {
      if (consumed) break;  // its other bytes come with the next run
      need = rest.size();   // cut off: shown as bytes
    }
    const auto character = rest.first(need);
    const uint8_t b = character[0];
    // Escaping the backslash keeps the text \x1B apart from the escape written for a byte 1B.
    if (need == 1 && (b == '"' || b == '\\')) {
      out += '\\';
      out += static_cast<char>(b);
    } else if (need == 1 && b >= 0x20 && b < 0x7F) {
      // Reached in a jis codec, by a blank or a lone last byte; the run above has taken such bytes
      // in the other codecs.
      out += static_cast<char>(b);
    } else if (const auto c = codec.Decode(character); c && Shown(*c)) {
      AppendUtf8(out, *c);
    } else {
      // Control characters end up here even if they decode: 0A is written as \x0A.
      AppendEscaped(out, character);
    }
    // Steps over the trail bytes too, so in Shift_JIS 83 5C the 5C is not taken for a backslash.
    i += need;
  }
  if (consumed) *consumed = i;
}

namespace {

// The characters ESC R n puts at the twelve codes that differ between countries.
constexpr uint8_t kNationalCodes[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
// The row is the number of ESC R, and the columns follow kNationalCodes: both arrays must keep the
// same order.
constexpr char32_t kNationalSets[kNationalSetCount][12] = {
    {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'},        // 0 USA
    {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'},         // 1 France
    {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'},         // 2 Germany
    {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'},        // 3 UK
    {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'},         // 4 Denmark I
    {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'},         // 5 Sweden
    {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'},        // 6 Italy
    {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'},         // 7 Spain I
    {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'},         // 8 Japan
    {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},         // 9 Norway
    {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},         // 10 Denmark II
    {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'},         // 11 Spain II
    {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'},         // 12 Latin America
    {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'},         // 13 Korea
};

}  // namespace

// None means that the set is out of range or that the code is not one of the twelve.
std::optional<char32_t> NationalCharacter(uint8_t set, uint8_t code) {
  if (set >= kNationalSetCount) return std::nullopt;
  const auto* at = std::find(std::begin(kNationalCodes), std::end(kNationalCodes), code);
  if (at == std::end(kNationalCodes)) return std::nullopt;
  // The position of the code is the column: 0x5B is at 3, so set 2 gives U'Ä'.
  return kNationalSets[set][at - std::begin(kNationalCodes)];
}

}  // namespace tovek::vprinter
