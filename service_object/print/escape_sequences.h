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

// A suffix rule: its code, what it sends for the sequence S (without the ESC),
// the code's position p in S and the value n of the parameter text S[1..p-1].
struct SuffixRule {
  std::string_view code;
  void (*send)(PrintContext& context, std::string_view s, size_t position, int32_t n);
  std::string_view meaning;
};

struct ExactRule {
  std::string_view sequence;  // S, the sequence after its ESC
  std::array<BYTE, 18> bytes;
  size_t count;
  std::string_view meaning;
};

std::span<const SuffixRule> SuffixRules();
std::span<const ExactRule> ExactRules();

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
