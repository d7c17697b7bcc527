// Print data to ESC/POS: plain bytes pass through, each OPOS escape sequence
// (ESC up to the next uppercase letter) is translated by two tables of rules.
//
// Group 1, suffix rules: each looks for its code anywhere in the sequence
// (after the ESC, first occurrence); all are tried in order and several may
// fire. The parameter text between the bar and the code is read as atoi reads
// it. Group 2, exact matches: the first entry equal to the whole sequence
// sends its bytes. Every value goes out as its low byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"
#include "service_object/core/so_state.h"
#include "service_object/print/byte_sink.h"

namespace tovek::so {

// What the translation reads and changes besides the output: RecLineChars
// (the width rule sets it to 42), RecLinesToPaperCut (read by a cut) and the
// process-wide ComPortNumber (a cut closes COM1 and COM2).
struct PrintContext {
  ByteSink& out;
  ServiceObjectState& state;
  int comPortNumber;
};

inline constexpr BYTE kEsc = 0x1B;

// ---- The two rule tables ------------------------------------------------------

// A suffix rule: its code and what it sends for the sequence S (without the
// ESC), the code's position p in S and the value n of the parameter text
// S[1..p-1].
struct SuffixRule {
  std::string_view code;
  void (*send)(PrintContext& context, std::string_view s, size_t position, int32_t n);
};

struct ExactRule {
  std::string_view sequence;  // S, the sequence after its ESC
  std::array<BYTE, 18> bytes;
  size_t count;
};

// What the suffix rules send.
void SendFeedUnits(PrintContext& c, std::string_view s, size_t position, int32_t n);
void SendFeedLines(PrintContext& c, std::string_view s, size_t position, int32_t n);
void SendWidth(PrintContext& c, std::string_view s, size_t position, int32_t n);
void SendHeight(PrintContext& c, std::string_view s, size_t position, int32_t n);
void SendFontB(PrintContext& c, std::string_view s, size_t position, int32_t n);
void SendCut(PrintContext& c, std::string_view s, size_t position, int32_t n);

// Group 1, tried in this order.
inline constexpr SuffixRule kSuffixRules[] = {
    {"uF", SendFeedUnits},  // GS P 0 0, ESC J n/10 (or 1): print and feed units
    {"lF", SendFeedLines},  // ESC d n (or 1): print and feed lines
    {"hC", SendWidth},      // GS ! (n-1)*16: character width n; RecLineChars 42
    {"vC", SendHeight},     // GS ! n-1: character height n (not for |rvC)
    {"fT", SendFontB},      // ESC ! 1 for n 0 to 2: font B
    {"P", SendCut},         // GS V 1 | ESC d lines, GS V 66 n | GS V 66 n and close COM1/COM2
};

namespace detail {
template <size_t N>
constexpr ExactRule Exact(std::string_view sequence, const BYTE (&bytes)[N]) {
  static_assert(N <= 18, "an exact rule sends at most 18 bytes");
  ExactRule rule{sequence, {}, N};
  for (size_t i = 0; i < N; ++i) rule.bytes[i] = bytes[i];
  return rule;
}
}  // namespace detail

// Group 2: the first row equal to the whole sequence sends its bytes.
inline constexpr ExactRule kExactRules[] = {
    detail::Exact("|rA", {0x1B, 0x61, 0x02}),  // ESC a 2: right-justify
    detail::Exact("|cA", {0x1B, 0x61, 0x01}),  // ESC a 1: centre
    // left, normal size, double-strike off, underline off, reverse off, print mode 0
    detail::Exact("|N", {0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00,
                         0x1B, 0x21, 0x00}),
    detail::Exact("|0B", {0x1D, 0x2F, 0x00}),   // GS / 0: downloaded bit image, normal
    detail::Exact("|1B", {0x1D, 0x2F, 0x03}),   // GS / 3: downloaded bit image, quadruple
    detail::Exact("|2B", {0x1D, 0x2F, 0x02}),   // GS / 2: downloaded bit image, double height
    detail::Exact("|3B", {0x1D, 0x2F, 0x03}),   // GS / 3: downloaded bit image, quadruple
    detail::Exact("|1C", {0x1D, 0x21, 0x00}),   // GS ! 0: normal size
    detail::Exact("|2C", {0x1B, 0x21, 0x20}),   // ESC ! 0x20: double width
    detail::Exact("|3C", {0x1B, 0x21, 0x10}),   // ESC ! 0x10: double height
    detail::Exact("|4C", {0x1B, 0x21, 0x30}),   // ESC ! 0x30: double width and height
    detail::Exact("|1uC", {0x1B, 0x2D, 0x01}),  // ESC - 1: underline, 1 dot
    detail::Exact("|uC", {0x1B, 0x2D, 0x01}),   // ESC - 1: underline, 1 dot
    detail::Exact("|2uC", {0x1B, 0x2D, 0x02}),  // ESC - 2: underline, 2 dots
    detail::Exact("|bC", {0x1B, 0x47, 0x01}),   // ESC G 1: double-strike (bold) on
    detail::Exact("|rvC", {0x1D, 0x42, 0x01, 0x1B, 0x21, 0x00}),  // GS B 1, ESC ! 0: reverse on
};

// ---- The steps ----------------------------------------------------------------

// The value of a parameter text as the C library's atoi reads it: leading
// blanks, an optional sign, digits; anything else ends the number, no digits
// gives 0; beyond the range of long it is the nearest limit, cut to 32 bits.
int32_t AtoiValue(std::string_view text);

// Translates one escape sequence, given with its leading ESC (whose byte is
// not looked at): the suffix rules in order, then the first exact match.
void TranslateSequence(PrintContext& context, std::string_view sequence);

// The hexadecimal pairs of a BinaryConversion text, decoded: two characters
// a byte, the first the high nibble, "0"-"9", "A"-"F", "a"-"f", others 0; a
// newline as the first of a pair gives a newline byte. An odd last character
// pairs with the terminating zero; an empty text gives one zero byte.
std::string DecodeHexPairs(std::string_view text);

// Sends a text: plain bytes as they are, every escape sequence through
// TranslateSequence. A sequence runs from ESC to the first uppercase letter
// after it (to the end of the text without one); one longer than
// sequenceCapacity - 1 bytes is translated as cut to that length, and the
// walk goes on after its end.
void WritePrintData(PrintContext& context, std::string_view text, size_t sequenceCapacity);

}  // namespace tovek::so
