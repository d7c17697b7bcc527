// Print data to ESC/POS: plain bytes pass through, each OPOS escape sequence
// (ESC up to the next uppercase letter) is translated by two tables of rules.
//
// Group 1, suffix rules: each looks for its code anywhere in the sequence
// (after the ESC, first occurrence); all are tried in order and several may
// fire. The parameter text between the bar and the code is read as atoi reads
// it. Group 2, exact matches: the first entry equal to the whole sequence
// sends its bytes. Every value goes out as its low byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "escpos/commands.h"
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
  escpos::Sequence bytes;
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
    {"uF", SendFeedUnits},  // default motion units, print and feed n/10 units (or 1)
    {"lF", SendFeedLines},  // print and feed n lines (or 1)
    {"hC", SendWidth},      // character width n; RecLineChars 42
    {"vC", SendHeight},     // character height n (not for |rvC)
    {"fT", SendFontB},      // font B for n 0 to 2
    {"P", SendCut},         // partial cut | the lines to the cutter, feed n and cut | feed n, cut, close COM1/COM2
};

// Group 2: the first row equal to the whole sequence sends its bytes.
inline constexpr ExactRule kExactRules[] = {
    {"|rA", escpos::Justify(escpos::kRight)},
    {"|cA", escpos::Justify(escpos::kCentre)},
    {"|N", escpos::Justify(escpos::kLeft) + escpos::CharacterSize(escpos::Magnification(1, 1)) +
               escpos::DoubleStrike(false) + escpos::Underline(0) + escpos::Reverse(false) + escpos::PrintMode(0)},
    {"|0B", escpos::PrintBitImage(escpos::kBitImageNormal)},
    {"|1B", escpos::PrintBitImage(escpos::kBitImageQuadruple)},
    {"|2B", escpos::PrintBitImage(escpos::kBitImageDoubleHeight)},
    {"|3B", escpos::PrintBitImage(escpos::kBitImageQuadruple)},
    {"|1C", escpos::CharacterSize(escpos::Magnification(1, 1))},
    {"|2C", escpos::PrintMode(escpos::kModeDoubleWidth)},
    {"|3C", escpos::PrintMode(escpos::kModeDoubleHeight)},
    {"|4C", escpos::PrintMode(escpos::kModeDoubleWidth | escpos::kModeDoubleHeight)},
    {"|1uC", escpos::Underline(1)},
    {"|uC", escpos::Underline(1)},
    {"|2uC", escpos::Underline(2)},
    {"|bC", escpos::DoubleStrike(true)},  // bold
    {"|rvC", escpos::Reverse(true) + escpos::PrintMode(0)},
};

// ---- The steps ----------------------------------------------------------------

// The value of a parameter text as the C library's atoi reads it: leading
// blanks, an optional sign, digits; anything else ends the number, no digits
// gives 0; beyond the range of a 64-bit long it is the nearest limit, cut to
// 32 bits (on every build: a Windows long has 32 bits).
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
