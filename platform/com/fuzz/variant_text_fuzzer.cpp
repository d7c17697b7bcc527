// Fuzzes the reading of a text argument as a number or a flag
// (VariantChangeType from VT_BSTR): any text converts or is refused with
// DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW, never crashes, and a number it
// reads as VT_I4 reads as the same VT_R8 rounded half to even, and its text
// reads back as the same number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/com/dispatch_helpers.h"

namespace {

bool Refusal(HRESULT hr) { return hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  tovek::Variant source;
  source.vt = VT_BSTR;
  source.bstrVal = tovek::BstrFromUtf16(text);

  tovek::Variant number, real, flag;
  const HRESULT asNumber = VariantChangeType(&number, &source, 0, VT_I4);
  const HRESULT asReal = VariantChangeType(&real, &source, 0, VT_R8);
  const HRESULT asFlag = VariantChangeType(&flag, &source, 0, VT_BOOL);
  for (HRESULT hr : {asNumber, asReal, asFlag}) {
    if (FAILED(hr) && !Refusal(hr)) std::abort();
  }
  if (SUCCEEDED(asNumber)) {
    if (number.vt != VT_I4 || FAILED(asReal)) std::abort();
    if (std::nearbyint(real.dblVal) != static_cast<double>(number.lVal)) std::abort();
    tovek::Variant back, again;
    if (FAILED(VariantChangeType(&back, &number, 0, VT_BSTR))) std::abort();
    if (FAILED(VariantChangeType(&again, &back, 0, VT_I4)) || again.lVal != number.lVal) std::abort();
  }
  if (SUCCEEDED(asFlag) && flag.vt != VT_BOOL) std::abort();
  // In place: the destination is the source.
  if (SUCCEEDED(VariantChangeType(&source, &source, 0, VT_I4)) && source.vt != VT_I4) std::abort();
  return 0;
}
