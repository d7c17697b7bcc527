// Fuzzes the print pipeline on the print data an application gives: the text
// conversion (with and without a code page), hexadecimal decoding, splitting
// and the translation of every escape sequence. The output stays within what
// the input can make, and no buffer is overrun (the sanitizers watch).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service_object/print/fuzz/counting_sink.h"
#include "service_object/print/print_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the method, map mode and conversion; the rest is
  // the text as UTF-16 units.
  const uint8_t choice = data[0];
  std::u16string text;
  for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  static tovek::so::TextEncoder plain;
  static tovek::so::TextEncoder codePage;
  static const bool ready = codePage.UseCodePage("CP932");
  if (!ready) std::abort();
  const tovek::so::TextEncoder& encoder = (choice & 0x80) ? codePage : plain;
  tovek::so::CountingSink sink;
  tovek::so::ServiceObjectState state;
  state.MapMode = (choice >> 2) & 3;
  state.BinaryConversion = (choice >> 4) & 3;
  state.RecLinesToPaperCut = choice;
  tovek::so::PrintContext context{sink, state, (choice >> 6) & 1 ? 1 : 3};
  switch (choice & 3) {
    case 0: tovek::so::PrintNormal(context, encoder, text); break;
    case 1: tovek::so::PrintImmediate(context, encoder, text); break;
    case 2: tovek::so::PrintTwoNormal(context, encoder, text); break;
    default: tovek::so::ValidateSequence(context, encoder, text); break;
  }
  // Every text byte gives at most 18 bytes (the longest translation), plus
  // the fixed commands of a method.
  if (sink.bytes > 64 + 18 * (2 * text.size() + 1)) std::abort();
  return 0;
}
