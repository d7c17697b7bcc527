// The text and paper methods of the service object as byte streams: what each
// sends to the sink, in order, for its arguments and the object's state. The
// COM methods (print_methods.cpp) call these inside the delivery rule.
#pragma once

#include <string_view>

#include "platform/base/win_types.h"
#include "service_object/print/escape_sequences.h"
#include "service_object/print/text_encoding.h"

namespace tovek::so {

// Capacities of the methods' text buffers, the terminating zero included.
inline constexpr size_t kTextCapacity = 100000;           // PrintNormal, PrintTwoNormal, ValidateData
inline constexpr size_t kImmediateTextCapacity = 256;     // PrintImmediate's text
inline constexpr size_t kImmediateSequenceCapacity = 64;  // PrintImmediate's escape sequence

// GS ! 0, ESC G 0, ESC - 0, GS B 0: the end of every text method.
void SendStyleReset(ByteSink& out);

void PrintNormal(PrintContext& context, const TextEncoder& encoder, std::u16string_view data);
void PrintImmediate(PrintContext& context, const TextEncoder& encoder, std::u16string_view data);
void PrintTwoNormal(PrintContext& context, const TextEncoder& encoder, std::u16string_view data1);
// ValidateData: translates the one escape sequence it is given.
void ValidateSequence(PrintContext& context, const TextEncoder& encoder, std::u16string_view data);
void TransactionPrint(ByteSink& out, LONG control);
void CutPaper(ByteSink& out, LONG percentage);
void RotatePrint(ByteSink& out, LONG rotation);

}  // namespace tovek::so
