#include "service_object/print/escape_sequences.h"

#include <cstdint>

namespace tovek::so {

namespace {

BYTE Low(int64_t value) { return static_cast<BYTE>(static_cast<uint64_t>(value) & 0xFF); }

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

// ---- Group 1 -----------------------------------------------------------------

void SendFeedUnits(PrintContext& c, std::string_view, size_t, int32_t n) {
  const int32_t m = n / 10;
  c.out.Write(escpos::MotionUnits(0, 0));  // the default units
  c.out.Write(escpos::FeedUnits(m == 0 ? BYTE{1} : Low(m)));
}

void SendFeedLines(PrintContext& c, std::string_view, size_t, int32_t n) {
  c.out.Write(escpos::FeedLines(n == 0 ? BYTE{1} : Low(n)));
}

void SendWidth(PrintContext& c, std::string_view, size_t, int32_t n) {
  c.out.Write(escpos::CharacterSize(escpos::Magnification(n, 1)));
  c.state.RecLineChars = 42;
}

void SendHeight(PrintContext& c, std::string_view s, size_t, int32_t n) {
  if (s == "|rvC") return;  // reverse video, not a height
  c.out.Write(escpos::CharacterSize(escpos::Magnification(1, n)));
}

void SendFontB(PrintContext& c, std::string_view, size_t, int32_t n) {
  if (n >= 0 && n <= 2) c.out.Write(escpos::PrintMode(escpos::kModeFontB));
}

// "P": ESC |P a partial cut at once; ESC |nfP / |nsP feed the lines to the
// cutter, then feed n units and cut; ESC |nP feed n units and cut, and close
// the serial port of COM1 / COM2 until PrintNormal opens it again.
void SendCut(PrintContext& c, std::string_view s, size_t position, int32_t) {
  if (position == 1) {
    c.out.Write(escpos::Cut(escpos::kPartialCut));
    return;
  }
  std::string_view parameter = position >= 2 ? s.substr(1, position - 1) : std::string_view();
  if (!parameter.empty() && (parameter.back() == 'f' || parameter.back() == 's')) {
    parameter.remove_suffix(1);
    c.out.Write(escpos::FeedLines(Low(c.state.RecLinesToPaperCut)));
    c.out.Write(escpos::Cut(escpos::kFeedAndCut, Low(AtoiValue(parameter))));
    return;
  }
  c.out.Write(escpos::Cut(escpos::kFeedAndCut, Low(AtoiValue(parameter))));
  if (c.comPortNumber == 1 || c.comPortNumber == 2) c.out.CloseSerialPort();
}

int32_t AtoiValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // As strtol of a 64-bit long: the magnitude saturates at its limit. The
  // limit is fixed, not the platform's long (32 bits on Windows), so the same
  // print data sends the same bytes from every build.
  uint64_t magnitude = 0;
  constexpr uint64_t kLongMax = uint64_t{INT64_MAX};
  const uint64_t limit = negative ? kLongMax + 1 : kLongMax;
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
      context.out.Write(rule.bytes.Bytes());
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
    if (static_cast<BYTE>(text[i]) != escpos::kEsc) {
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
