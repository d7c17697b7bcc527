#include "service_object/print/barcode.h"

#include <cmath>
#include <string>

#include "platform/opos/opos_constants.h"
#include "service_object/print/print_pipeline.h"

namespace tovek::so {

namespace {

constexpr Symbology kSymbologies[] = {
    {PTR_BCS_UPCA, 65, 103, "UPC-A"},   {PTR_BCS_UPCE, 66, 61, "UPC-E"},     {PTR_BCS_JAN8, 68, 172, "EAN-8"},
    {PTR_BCS_JAN13, 67, 112, "EAN-13"}, {PTR_BCS_ITF, 70, 128, "ITF"},       {PTR_BCS_Codabar, 71, 171, "CODABAR"},
    {PTR_BCS_Code39, 69, 171, "CODE39"}, {PTR_BCS_Code93, 72, 109, "CODE93"}, {PTR_BCS_Code128, 73, 128, "CODE128"},
};

constexpr ModuleThreshold kThresholds[] = {
    {0.282, 2}, {0.423, 3}, {0.564, 4}, {0.706, 5}, {0.847, 6}, {0.905, 7},
};

constexpr BYTE kCode128 = 73;

BYTE AlignmentOf(LONG alignment) {
  if (alignment == PTR_BC_RIGHT) return 2;
  if (alignment == PTR_BC_CENTER) return 1;
  return 0;  // PTR_BC_LEFT, or a position in map-mode units
}

BYTE TextPositionOf(LONG position, int reference) {
  if (reference == 128) return 0;  // ITF and CODE128 print no text here
  switch (position) {
    case PTR_BC_TEXT_BELOW: return 2;
    case PTR_BC_TEXT_ABOVE: return 1;
    case PTR_BC_TEXT_NONE: return 0;
    case -14: return 3;  // above and below
    default: return static_cast<BYTE>(position & 0xFF);
  }
}

// Truncation toward zero of a product that may lie beyond any millimetre count.
int64_t Truncated(double millimetres) {
  if (!(std::fabs(millimetres) < 9.0e18)) return millimetres > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<int64_t>(std::trunc(millimetres));
}

}  // namespace

std::span<const Symbology> Symbologies() { return kSymbologies; }
std::span<const ModuleThreshold> ModuleThresholds() { return kThresholds; }

std::optional<BYTE> ModuleWidthFor(double widthMm, double reference) {
  for (const ModuleThreshold& t : kThresholds) {
    if (widthMm <= reference * t.factor) return t.moduleWidth;
  }
  return std::nullopt;
}

int64_t BarcodeWidthMm(LONG mapMode, LONG width) {
  switch (mapMode) {
    case PTR_MM_TWIPS: return Truncated(width * 0.017638888888888888);  // 25.4 / 1440
    case PTR_MM_ENGLISH: return Truncated(width * 0.0254);
    case PTR_MM_METRIC: return width / 100;
    default: return int64_t{width} * 72 / 576;  // dots, 8 a millimetre
  }
}

void PrintBarCode(PrintContext& context, const TextEncoder& encoder, std::u16string_view data, LONG symbology,
                  LONG width, LONG alignment, LONG textPosition) {
  ByteSink& out = context.out;
  out.Write({0x1B, 0x40});        // ESC @: initialise
  out.Write({0x1B, 0x3D, 0x01});  // ESC = 1: select the printer

  // An unlisted symbology is its own ESC/POS type, with the Width argument as
  // its reference.
  LONG type = symbology;
  double reference = width;
  int referenceValue = width;
  for (const Symbology& s : kSymbologies) {
    if (s.opos == symbology) {
      type = s.type;
      reference = s.reference;
      referenceValue = s.reference;
    }
  }
  const int64_t widthMm = BarcodeWidthMm(context.state.MapMode, width);
  if (widthMm <= 0) return;
  const std::optional<BYTE> module = ModuleWidthFor(static_cast<double>(widthMm), reference);
  if (!module) return;  // too wide for the symbology

  out.Write({0x1D, 0x68, 0x32});                                      // GS h 50: height
  out.Write({0x1D, 0x77, *module});                                   // GS w: module width
  out.Write({0x1B, 0x61, AlignmentOf(alignment)});                    // ESC a: justification
  out.Write({0x1D, 0x48, TextPositionOf(textPosition, referenceValue)});  // GS H: human-readable text

  const std::string bytes = encoder.Encode(data, kTextCapacity);
  const BYTE m = static_cast<BYTE>(type & 0xFF);
  out.Write({0x1D, 0x6B, m});  // GS k m
  if (type >= 65 && type <= 72) {
    out.Write(static_cast<BYTE>(bytes.size() & 0xFF));
    for (char b : bytes) out.Write(static_cast<BYTE>(b));
  } else if (type == kCode128) {
    out.Write(static_cast<BYTE>((bytes.size() + 2) & 0xFF));
    out.Write({0x7B, 0x42});  // "{B": code set B
    for (char b : bytes) out.Write(static_cast<BYTE>(b));
  } else if (type <= 6) {
    out.Write(0x00);
  }
}

}  // namespace tovek::so
