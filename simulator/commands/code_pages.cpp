#include "simulator/commands/code_pages.h"

#include <iconv.h>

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

namespace tovek::vprinter {
namespace {

namespace font = escpos::font;

// One iconv descriptor per source charset, kept for the thread (iconv state
// is not shared between threads).
class Converter {
 public:
  explicit Converter(const std::string& charset) : cd_(iconv_open("UTF-32LE", charset.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<char32_t> Convert(std::span<const uint8_t> bytes) {
    if (!ok() || bytes.empty()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in[4];
    const size_t n = std::min(bytes.size(), sizeof in);
    std::memcpy(in, bytes.data(), n);
    char out[16];
    char* inp = in;
    char* outp = out;
    size_t inLeft = n, outLeft = sizeof out;
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outp - out != 4) {
      return std::nullopt;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    return static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24));
  }

 private:
  iconv_t cd_;
};

Converter& ConverterFor(const std::string& charset) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> t_converters;
  auto& slot = t_converters[charset];
  if (!slot) slot = std::make_unique<Converter>(charset);
  return *slot;
}

// The upper half of a single-byte charset as code points (0: no character).
const std::array<char32_t, 128>& UpperHalf(const std::string& charset) {
  thread_local std::map<std::string, std::array<char32_t, 128>> t_tables;
  auto it = t_tables.find(charset);
  if (it != t_tables.end()) return it->second;
  std::array<char32_t, 128> table{};
  Converter& converter = ConverterFor(charset);
  for (int b = 0x80; b < 0x100; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    table[static_cast<size_t>(b - 0x80)] = converter.Convert(std::span(&byte, 1)).value_or(0);
  }
  return t_tables.emplace(charset, table).first->second;
}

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

std::optional<CodePage> FindCodePage(std::span<const uint8_t> image, uint8_t n) {
  if (image.size() != font::kImageSize) return std::nullopt;
  for (int r = 0; r < font::kCodePageRows; ++r) {
    if (image[font::kPositions + static_cast<size_t>(r)] != n) continue;
    // "    CodePage<r> : <name>" padded with blanks.
    const auto line = image.subspan(font::kNameLines + font::kNameLineStride * static_cast<size_t>(r),
                                    font::kNameLineText);
    std::string text(line.begin(), line.end());
    const size_t colon = text.find(" : ");
    std::string name = colon == std::string::npos ? std::string() : text.substr(colon + 3);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return CodePage{r, name};
  }
  return std::nullopt;
}

std::string CharsetOfCodePage(std::string_view name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view u = upper;
  if (u == "KATAKANA") return "SHIFT_JIS";
  if (u.substr(0, 3) == "WPC" && digits(u.substr(3))) return "CP" + std::string(u.substr(3));
  if (u.substr(0, 2) == "PC" && digits(u.substr(2))) return "CP" + std::string(u.substr(2));
  if (u.substr(0, 2) == "CP" && digits(u.substr(2))) return std::string(u);
  if (u.substr(0, 7) == "ISO8859") return std::string(u);
  return {};
}

std::string StandardCodePage(uint8_t n) {
  switch (n) {
    case 0: return "PC437";
    case 1: return "katakana";
    case 2: return "PC850";
    case 3: return "PC860";
    case 4: return "PC863";
    case 5: return "PC865";
    case 16: return "WPC1252";
    case 17: return "PC866";
    case 18: return "PC852";
    case 19: return "PC858";
    default: return {};
  }
}

const char* CharsetOfCompoundType(int type) {
  switch (type) {
    case 1: return "GB2312";
    case 2: return "BIG5";
    case 3: return "SHIFT_JIS";
    case 4: return "EUC-KR";
    default: return nullptr;
  }
}

bool IsLeadByte(int compoundType, uint8_t b) {
  switch (compoundType) {
    case 1: return b >= 0xA1 && b <= 0xF7;
    case 2: return b >= 0xA1 && b <= 0xF9;
    case 3: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
    case 4: return b >= 0xA1 && b <= 0xFE;
    default: return false;
  }
}

std::optional<char32_t> ToUnicode(std::span<const uint8_t> bytes, const std::string& charset) {
  if (bytes.size() == 1 && bytes[0] < 0x80) return bytes[0];
  if (charset.empty()) return std::nullopt;
  if (bytes.size() == 1) {
    const char32_t c = UpperHalf(charset)[bytes[0] - 0x80u];
    return c ? std::optional<char32_t>(c) : std::nullopt;
  }
  return ConverterFor(charset).Convert(bytes);
}

std::optional<uint8_t> FromUnicode(char32_t c, const std::string& charset) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  if (charset.empty()) return std::nullopt;
  const auto& upper = UpperHalf(charset);
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string DecodeForLog(std::span<const uint8_t> bytes, const std::string& charset, int compoundType,
                         size_t* consumed) {
  std::string out;
  const char* doubleCharset = CharsetOfCompoundType(compoundType);
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (doubleCharset && IsLeadByte(compoundType, b)) {
      if (i + 1 >= bytes.size() && consumed) break;  // its second byte comes with the next run
      const auto pair = bytes.subspan(i, std::min<size_t>(2, bytes.size() - i));
      const auto c = pair.size() == 2 ? ToUnicode(pair, doubleCharset) : std::nullopt;
      if (c && Shown(*c)) {
        AppendUtf8(out, *c);
      } else {
        AppendEscaped(out, pair);
      }
      i += pair.size();
      continue;
    }
    const auto c = b >= 0x80 ? ToUnicode(bytes.subspan(i, 1), charset) : std::nullopt;
    if (c && Shown(*c)) {
      AppendUtf8(out, *c);
    } else {
      AppendEscaped(out, bytes.subspan(i, 1));
    }
    ++i;
  }
  if (consumed) *consumed = i;
  return out;
}

namespace {

// The characters ESC R n puts at the twelve codes that differ between countries.
constexpr uint8_t kNationalCodes[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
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

std::optional<char32_t> NationalCharacter(uint8_t set, uint8_t code) {
  if (set >= kNationalSetCount) return std::nullopt;
  const auto* at = std::find(std::begin(kNationalCodes), std::end(kNationalCodes), code);
  if (at == std::end(kNationalCodes)) return std::nullopt;
  return kNationalSets[set][at - std::begin(kNationalCodes)];
}

}  // namespace tovek::vprinter
