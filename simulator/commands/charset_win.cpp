/*
 * Converts the bytes of one character to a code point with MultiByteToWideChar. CharsetToUnicode
 * finds the code page by the charset's exact name, converts up to four bytes and accepts the
 * result if it is a single character, held in one UTF-16 unit or a surrogate pair. It keeps no
 * state between calls.
 */
#include "simulator/commands/charset.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace tovek::vprinter {
namespace {

// glibc's names of the printer's tables and double-byte sets, by the
// system's code page of each; the ones without a Windows code page (CP851,
// CP772, CP774, CP1125, RK1048) are not converted.
struct Page {
  std::string_view name;
  UINT codePage;
};
constexpr Page kPages[] = {
    {"CP437", 437},        {"CP737", 737},        {"CP775", 775},        {"CP850", 850},
    {"CP852", 852},        {"CP855", 855},        {"CP857", 857},        {"CP858", 858},
    {"CP860", 860},        {"CP861", 861},        {"CP862", 862},        {"CP863", 863},
    {"CP864", 864},        {"CP865", 865},        {"CP866", 866},        {"CP869", 869},
    {"CP1250", 1250},      {"CP1251", 1251},      {"CP1252", 1252},      {"CP1253", 1253},
    {"CP1254", 1254},      {"CP1255", 1255},      {"CP1256", 1256},      {"CP1257", 1257},
    {"CP1258", 1258},      {"ISO-8859-2", 28592}, {"ISO-8859-7", 28597}, {"ISO-8859-15", 28605},
    {"SHIFT_JIS", 932},    {"CP932", 932},        {"GB2312", 936},       {"GB18030", 54936},
    {"EUC-KR", 949},       {"CP949", 949},        {"BIG5", 950},         {"CP950", 950},
};

}  // namespace

std::optional<char32_t> CharsetToUnicode(std::span<const uint8_t> bytes, const std::string& charset) {
  const auto page = std::find_if(std::begin(kPages), std::end(kPages), [&](const Page& p) { return p.name == charset; });
  if (page == std::end(kPages) || bytes.empty()) return std::nullopt;
  const int n = static_cast<int>(std::min<size_t>(bytes.size(), 4));
  wchar_t wide[4];
  // With MB_ERR_INVALID_CHARS, invalid bytes make the call fail with 0 units; without it they
  // could come back as a substitute character.
  const int units = MultiByteToWideChar(page->codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes.data()),
                                        n, wide, 4);
  if (units == 1) return static_cast<char32_t>(wide[0]);
  // Two units that are not a high and a low surrogate are two characters, and fall through to
  // none.
  if (units == 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
    // D840 DC0B gives 0x10000 + (0x40 << 10) + 0x0B = 0x2000B.
    return static_cast<char32_t>(0x10000 + ((wide[0] - 0xD800) << 10) + (wide[1] - 0xDC00));
  }
  return std::nullopt;  // not one whole character
}

}  // namespace tovek::vprinter
