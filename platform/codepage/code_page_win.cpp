// Code pages on Windows: the system's WideCharToMultiByte, the code page
// found by its number ("CP437": 437) or its usual name ("GB18030": 54936).
#include <windows.h>

#include <cctype>
#include <charconv>

#include "platform/codepage/code_page.h"

namespace tovek {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The system's number of a code page name; 0 for none.
UINT CodePageNumber(const std::string& name) {
  const std::string n = Upper(name);
  struct Named {
    const char* name;
    UINT number;
  };
  static constexpr Named kNames[] = {
      {"GB18030", 54936}, {"GBK", 936},           {"GB2312", 936},      {"SHIFT_JIS", 932},   {"SJIS", 932},
      {"BIG5", 950},      {"EUC-KR", 51949},      {"UHC", 949},         {"UTF-8", 65001},     {"ISO-8859-1", 28591},
      {"LATIN1", 28591},  {"ISO-8859-15", 28605}, {"KOI8-R", 20866},    {"ASCII", 20127},     {"US-ASCII", 20127},
  };
  for (const Named& known : kNames)
    if (n == known.name) return known.number;
  std::string_view digits = n;
  for (std::string_view prefix : {"WINDOWS-", "IBM", "CP"}) {
    if (digits.substr(0, prefix.size()) == prefix) {
      digits.remove_prefix(prefix.size());
      break;
    }
  }
  UINT number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return ec == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

}  // namespace

struct CodePageEncoder::Impl {
  UINT codePage = 0;
};

CodePageEncoder::CodePageEncoder() : impl_(std::make_unique<Impl>()) {}
CodePageEncoder::~CodePageEncoder() = default;

bool CodePageEncoder::Open(const std::string& name) {
  Close();
  UINT number = CodePageNumber(name);
  // A system without GB18030 (Wine has none) has its two-byte part, GBK:
  // the same bytes for every character of it; the text ends at the first
  // character beyond.
  if (number == 54936 && !IsValidCodePage(number)) number = 936;
  if (number == 0 || !IsValidCodePage(number)) return false;
  impl_->codePage = number;
  return true;
}

void CodePageEncoder::Close() { impl_->codePage = 0; }

bool CodePageEncoder::IsOpen() const { return impl_->codePage != 0; }

std::string CodePageEncoder::Encode(std::u16string_view text, size_t maxBytes) const {
  if (!IsOpen()) return {};
  const UINT cp = impl_->codePage;
  // The UTF code pages and GB18030 encode every character and refuse to say
  // whether they fell back; the others say so.
  const bool tellsDefault = cp != 65001 && cp != 54936;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) break;
      units = 2;
    } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      break;
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(cp, tellsDefault ? WC_NO_BEST_FIT_CHARS : 0,
                                      reinterpret_cast<const wchar_t*>(text.data() + i), static_cast<int>(units),
                                      bytes, sizeof bytes, nullptr, tellsDefault ? &usedDefault : nullptr);
    if (n <= 0 || usedDefault) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) break;
    out.append(bytes, static_cast<size_t>(n));
    i += units;
  }
  return out;
}

}  // namespace tovek
