// Barcodes: height, module width, human-readable text position and font, and
// GS k in both forms (data ended by NUL for types 0 to 6, a length byte for
// types 65 to 79); two-dimensional symbols (GS ( k).
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

const char* TypeName(uint8_t m) {
  switch (m) {
    case 0: case 65: return "UPC-A";
    case 1: case 66: return "UPC-E";
    case 2: case 67: return "EAN-13";
    case 3: case 68: return "EAN-8";
    case 4: case 69: return "CODE39";
    case 5: case 70: return "ITF";
    case 6: case 71: return "CODABAR";
    case 72: return "CODE93";
    case 73: return "CODE128";
    case 74: return "GS1-128";
    case 75: return "GS1 DataBar Omnidirectional";
    case 76: return "GS1 DataBar Truncated";
    case 77: return "GS1 DataBar Limited";
    case 78: return "GS1 DataBar Expanded";
    case 79: return "CODE128 auto";
    default: return nullptr;
  }
}

void Height(CommandContext& ctx, const Command& c) { Print(ctx).barcodeHeight = c[2]; }
void ModuleWidth(CommandContext& ctx, const Command& c) { Print(ctx).barcodeModule = c[2]; }
void HriPosition(CommandContext& ctx, const Command& c) { Print(ctx).hriPosition = static_cast<uint8_t>(DigitParameter(c[2]) & 3); }
void HriFont(CommandContext& ctx, const Command& c) { Print(ctx).hriFont = static_cast<uint8_t>(DigitParameter(c[2]) & 1); }

void PrintBarcode(CommandContext& ctx, const Command& c) {
  const uint8_t m = c[2];
  const char* type = TypeName(m);
  if (!type) return ctx.Describe("print barcode: no such type, no data");
  std::span<const uint8_t> data = c.data;
  if (m <= 6 && !data.empty() && data.back() == 0) data = data.first(data.size() - 1);
  ctx.Describe(std::string("print barcode ") + type);
  ctx.Note(": \"" + Printable(data) + "\"");
  ctx.State().barcodes.push_back({m, std::string(data.begin(), data.end())});
}

const CommandRow kRows[] = {
    {.prefix = kGs, .code = 'h', .length = Fixed(3), .name = "barcode height", .run = Height,
     .page = PageEffect::kState, .sample = "\x1Dh\x32"sv},
    {.prefix = kGs, .code = 'w', .length = Fixed(3), .name = "barcode module width", .run = ModuleWidth,
     .page = PageEffect::kState, .sample = "\x1Dw\x05"sv},
    {.prefix = kGs, .code = 'H', .length = Fixed(3), .name = "barcode text position", .run = HriPosition,
     .page = PageEffect::kState, .sample = "\x1DH\x02"sv},
    {.prefix = kGs, .code = 'f', .length = Fixed(3), .name = "barcode text font", .run = HriFont,
     .page = PageEffect::kState, .sample = "\x1D" "f\x01"sv},
    {.prefix = kGs, .code = 'k', .selector = SelRange(0, 6), .length = Terminated(3, 0x00, 256),
     .name = "print barcode", .run = PrintBarcode, .page = PageEffect::kPrint, .sample = "\x1Dk\x04" "A-1\x00"sv},
    {.prefix = kGs, .code = 'k', .selector = SelRange(65, 79), .length = Counted(4, HeadByte(3)),
     .name = "print barcode", .run = PrintBarcode, .page = PageEffect::kPrint, .sample = "\x1Dk\x49\x06{BTEST"sv},
    // Any other type: GS k m alone.
    {.prefix = kGs, .code = 'k', .length = Fixed(3), .name = "print barcode", .run = PrintBarcode,
     .page = PageEffect::kPrint, .sample = "\x1Dk\x69"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('k'), .length = Counted(5, HeadU16(3)), .name = "2D symbol",
     .flags = kShowSelectorChar | kShowHeldData, .page = PageEffect::kPrint,
     .sample = "\x1D(k\x03\x00\x31\x43\x03"sv},
};

}  // namespace

std::span<const CommandRow> BarcodeCommands() { return kRows; }

}  // namespace tovek::vprinter
