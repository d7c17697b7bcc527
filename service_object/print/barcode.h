// PrintBarCode as a byte stream: the OPOS symbology to its ESC/POS type and
// reference value, the barcode width in millimetres to a module width by a
// table of thresholds, then GS h / GS w / ESC a / GS H and GS k with its
// length byte.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/base/win_types.h"
#include "service_object/print/escape_sequences.h"
#include "service_object/print/text_encoding.h"

namespace tovek::so {

// One supported OPOS symbology: its ESC/POS barcode type m and the reference
// e that scales the module-width thresholds.
struct Symbology {
  LONG opos;
  BYTE type;
  int reference;
  std::string_view name;
};
std::span<const Symbology> Symbologies();

// The module width for a barcode w millimetres wide with reference e: the
// first of 2 to 7 whose threshold e x factor w does not pass; none when w
// passes them all.
struct ModuleThreshold {
  double factor;
  BYTE moduleWidth;
};
std::span<const ModuleThreshold> ModuleThresholds();
std::optional<BYTE> ModuleWidthFor(double widthMm, double reference);

// Width in whole millimetres, truncated toward zero, from the MapMode's unit.
int64_t BarcodeWidthMm(LONG mapMode, LONG width);

void PrintBarCode(PrintContext& context, const TextEncoder& encoder, std::u16string_view data, LONG symbology,
                  LONG width, LONG alignment, LONG textPosition);

}  // namespace tovek::so
