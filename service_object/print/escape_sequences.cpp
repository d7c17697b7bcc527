#include "service_object/print/escape_sequences.h"

#include <climits>

namespace tovek::so {

namespace {

BYTE Low(int64_t value) { return static_cast<BYTE>(static_cast<uint64_t>(value) & 0xFF); }

template <size_t N>
constexpr ExactRule Exact(std::string_view sequence, const BYTE (&bytes)[N], std::string_view meaning) {
  static_assert(N <= 18, "an exact rule sends at most 18 bytes");
  ExactRule rule{sequence, {}, N, meaning};
  for (size_t i = 0; i < N; ++i) rule.bytes[i] = bytes[i];
  return rule;
}

// ---- Group 1 -----------------------------------------------------------------

void FeedUnits(PrintContext& c, std::string_view, size_t, int32_t n) {
  const int32_t m = n / 10;
  c.out.Write({0x1D, 0x50, 0x00, 0x00});  // GS P 0 0: motion units to their default
  c.out.Write({0x1B, 0x4A, m == 0 ? BYTE{1} : Low(m)});
}

void FeedLines(PrintContext& c, std::string_view, size_t, int32_t n) {
  c.out.Write({0x1B, 0x64, n == 0 ? BYTE{1} : Low(n)});
}

void WidthScale(PrintContext& c, std::string_view, size_t, int32_t n) {
  c.out.Write({0x1D, 0x21, Low((int64_t{n} - 1) * 16)});
  c.state.RecLineChars = 42;
}

void HeightScale(PrintContext& c, std::string_view s, size_t, int32_t n) {
  if (s == "|rvC") return;  // reverse video, not a height
  c.out.Write({0x1D, 0x21, Low(int64_t{n} - 1)});
}

void FontB(PrintContext& c, std::string_view, size_t, int32_t n) {
  if (n >= 0 && n <= 2) c.out.Write({0x1B, 0x21, 0x01});
}

// "P": ESC |P a partial cut at once; ESC |nfP / |nsP feed the lines to the
// cutter, then feed n units and cut; ESC |nP feed n units and cut, and close
// the serial port of COM1 / COM2 until PrintNormal opens it again.
void Cut(PrintContext& c, std::string_view s, size_t position, int32_t) {
  if (position == 1) {
    c.out.Write({0x1D, 0x56, 0x01});
    return;
  }
  std::string_view parameter = position >= 2 ? s.substr(1, position - 1) : std::string_view();
  if (!parameter.empty() && (parameter.back() == 'f' || parameter.back() == 's')) {
    parameter.remove_suffix(1);
    c.out.Write({0x1B, 0x64, Low(c.state.RecLinesToPaperCut)});
    c.out.Write({0x1D, 0x56, 0x42, Low(AtoiValue(parameter))});
    return;
  }
  c.out.Write({0x1D, 0x56, 0x42, Low(AtoiValue(parameter))});
  if (c.comPortNumber == 1 || c.comPortNumber == 2) c.out.CloseSerialPort();
}

constexpr SuffixRule kSuffixRules[] = {
    {"uF", FeedUnits, "GS P 0 0, ESC J n/10 (or 1): print and feed units"},
    {"lF", FeedLines, "ESC d n (or 1): print and feed lines"},
    {"hC", WidthScale, "GS ! (n-1)*16: character width n; RecLineChars 42"},
    {"vC", HeightScale, "GS ! n-1: character height n (not for |rvC)"},
    {"fT", FontB, "ESC ! 1 for n 0 to 2: font B"},
    {"P", Cut, "GS V 1 | ESC d lines, GS V 66 n | GS V 66 n and close COM1/COM2"},
};

// ---- Group 2 -----------------------------------------------------------------

constexpr ExactRule kExactRules[] = {
    Exact("|rA", {0x1B, 0x61, 0x02}, "ESC a 2: right-justify"),
    Exact("|cA", {0x1B, 0x61, 0x01}, "ESC a 1: centre"),
    Exact("|N",
          {0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00, 0x1B, 0x21, 0x00},
          "left, normal size, double-strike off, underline off, reverse off, print mode 0"),
    Exact("|0B", {0x1D, 0x2F, 0x00}, "GS / 0: downloaded bit image, normal"),
    Exact("|1B", {0x1D, 0x2F, 0x03}, "GS / 3: downloaded bit image, quadruple"),
    Exact("|2B", {0x1D, 0x2F, 0x02}, "GS / 2: downloaded bit image, double height"),
    Exact("|3B", {0x1D, 0x2F, 0x03}, "GS / 3: downloaded bit image, quadruple"),
    Exact("|1C", {0x1D, 0x21, 0x00}, "GS ! 0: normal size"),
    Exact("|2C", {0x1B, 0x21, 0x20}, "ESC ! 0x20: double width"),
    Exact("|3C", {0x1B, 0x21, 0x10}, "ESC ! 0x10: double height"),
    Exact("|4C", {0x1B, 0x21, 0x30}, "ESC ! 0x30: double width and height"),
    Exact("|1uC", {0x1B, 0x2D, 0x01}, "ESC - 1: underline, 1 dot"),
    Exact("|uC", {0x1B, 0x2D, 0x01}, "ESC - 1: underline, 1 dot"),
    Exact("|2uC", {0x1B, 0x2D, 0x02}, "ESC - 2: underline, 2 dots"),
    Exact("|bC", {0x1B, 0x47, 0x01}, "ESC G 1: double-strike (bold) on"),
    Exact("|rvC", {0x1D, 0x42, 0x01, 0x1B, 0x21, 0x00}, "GS B 1, ESC ! 0: reverse on"),
};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::span<const SuffixRule> SuffixRules() { return kSuffixRules; }
std::span<const ExactRule> ExactRules() { return kExactRules; }

int32_t AtoiValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // As strtol: the magnitude saturates at the limit of long.
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{LONG_MAX} + 1 : uint64_t{LONG_MAX};
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  const uint64_t bits = negative ? 0 - magnitude : magnitude;
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

void TranslateSequence(PrintContext& context, std::string_view sequence) {
  const std::string_view s = sequence.empty() ? sequence : sequence.substr(1);
  for (const SuffixRule& rule : kSuffixRules) {
    const size_t position = s.find(rule.code);
    if (position == std::string_view::npos) continue;
    const std::string_view parameter = position >= 2 ? s.substr(1, position - 1) : std::string_view();
    rule.send(context, s, position, AtoiValue(parameter));
  }
  for (const ExactRule& rule : kExactRules) {
    if (s == rule.sequence) {
      context.out.Write(std::span<const BYTE>(rule.bytes.data(), rule.count));
      break;
    }
  }
}

std::string DecodeHexPairs(std::string_view text) {
  const size_t length = text.size();
  auto at = [&](size_t k) { return k < length ? text[k] : '\0'; };
  std::string out;
  out.reserve(length / 2 + 1);
  for (size_t i = 0;;) {
    const char first = at(i);
    if (first == '\n') {
      out.push_back('\n');
    } else {
      out.push_back(static_cast<char>(HexNibble(first) * 16 + HexNibble(at(i + 1))));
    }
    if (i + 2 == length) break;
    i += 2;
    if (i > length) break;
  }
  return out;
}

void WritePrintData(PrintContext& context, std::string_view text, size_t sequenceCapacity) {
  const size_t longest = sequenceCapacity > 0 ? sequenceCapacity - 1 : 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<BYTE>(text[i]) != kEsc) {
      context.out.Write(static_cast<BYTE>(text[i]));
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && !IsUpper(text[end])) ++end;
    const size_t length = end < text.size() ? end - i + 1 : end - i;
    TranslateSequence(context, text.substr(i, length < longest ? length : longest));
    i = end + 1;
  }
}

}  // namespace tovek::so
