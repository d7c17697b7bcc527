#include "service_object/print/barcode.h"

#include <cmath>
#include <string>

#include "escpos/commands.h"
#include "platform/opos/opos_constants.h"
#include "service_object/print/print_pipeline.h"

namespace tovek::so {

namespace {

constexpr Symbology kSymbologies[] = {
    {PTR_BCS_UPCA, escpos::kUpcA, 103, "UPC-A"},         {PTR_BCS_UPCE, escpos::kUpcE, 61, "UPC-E"},
    {PTR_BCS_JAN8, escpos::kEan8, 172, "EAN-8"},         {PTR_BCS_JAN13, escpos::kEan13, 112, "EAN-13"},
    {PTR_BCS_ITF, escpos::kItf, 128, "ITF"},             {PTR_BCS_Codabar, escpos::kCodabar, 171, "CODABAR"},
    {PTR_BCS_Code39, escpos::kCode39, 171, "CODE39"},    {PTR_BCS_Code93, escpos::kCode93, 109, "CODE93"},
    {PTR_BCS_Code128, escpos::kCode128, 128, "CODE128"},
};

constexpr ModuleThreshold kThresholds[] = {
    {0.282, 2}, {0.423, 3}, {0.564, 4}, {0.706, 5}, {0.847, 6}, {0.905, 7},
};

BYTE AlignmentOf(LONG alignment) {
  if (alignment == PTR_BC_RIGHT) return escpos::kRight;
  if (alignment == PTR_BC_CENTER) return escpos::kCentre;
  return escpos::kLeft;  // PTR_BC_LEFT, or a position in map-mode units
}

BYTE TextPositionOf(LONG position, int reference) {
  if (reference == 128) return escpos::kTextNone;  // ITF and CODE128 print no text here
  switch (position) {
    case PTR_BC_TEXT_BELOW: return escpos::kTextBelow;
    case PTR_BC_TEXT_ABOVE: return escpos::kTextAbove;
    case PTR_BC_TEXT_NONE: return escpos::kTextNone;
    case -14: return escpos::kTextAboveAndBelow;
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
  out.Write(escpos::Initialize());
  out.Write(escpos::SelectPeripheral(escpos::kPrinterSelected));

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

  out.Write(escpos::BarcodeHeight(50));
  out.Write(escpos::BarcodeModuleWidth(*module));
  out.Write(escpos::Justify(AlignmentOf(alignment)));
  out.Write(escpos::BarcodeTextPosition(TextPositionOf(textPosition, referenceValue)));

  // The count goes out as its low byte, as long as the text may be.
  const std::string bytes = encoder.Encode(data, kTextCapacity);
  const BYTE m = static_cast<BYTE>(type & 0xFF);
  if (type >= escpos::kUpcA && type <= escpos::kCode93) {
    out.Write(escpos::Barcode(m, static_cast<BYTE>(bytes.size() & 0xFF)));
    for (char b : bytes) out.Write(static_cast<BYTE>(b));
  } else if (type == escpos::kCode128) {
    out.Write(escpos::Barcode(m, static_cast<BYTE>((bytes.size() + 2) & 0xFF)));
    out.Write(escpos::Code128SetB());
    for (char b : bytes) out.Write(static_cast<BYTE>(b));
  } else {
    out.Write(escpos::Barcode(m));
    if (type <= escpos::kLastNulEndedSymbology) out.Write(escpos::kNul);  // no data
  }
}

}  // namespace tovek::so
