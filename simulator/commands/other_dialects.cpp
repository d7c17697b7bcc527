// Commands of other printers' dialects that encoders send by default: ESC 4
// and ESC 5 without a parameter (italic on and off) and BEL (the buzzer) of
// line-mode printers; GS Z and ESC Z (two-dimensional codes) and GS x (a
// barcode's left spacing) of ESC/POS-compatible printers; SI, ESC SI and DC2
// (condensed printing) of impact printers. The generic profile knows them;
// the kx510 profile takes their bytes and logs them as commands it does not
// know (simulator/commands/profile.h).
#include "simulator/commands/family.h"
#include "simulator/symbols/symbols.h"

namespace tovek::vprinter {
namespace {

void ItalicOn(CommandContext& ctx, const Command&) { Print(ctx).italic = true; }
void ItalicOff(CommandContext& ctx, const Command&) { Print(ctx).italic = false; }
void CondensedOn(CommandContext& ctx, const Command&) { Print(ctx).condensed = true; }
void CondensedOff(CommandContext& ctx, const Command&) { Print(ctx).condensed = false; }

void BarcodeLeft(CommandContext& ctx, const Command& c) {
  Print(ctx).barcodeLeft = c[2];
  ctx.Describe("barcode left spacing: " + std::to_string(c[2]) + " dots");
}

// GS Z n: the symbol ESC Z prints: 0 PDF417, 1 DataMatrix, 2 QR Code.
constexpr const char* kSymbolTypes[] = {"PDF417", "DataMatrix", "QR Code"};

void SymbolType(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  if (n > 2) return ctx.Describe("select two-dimensional code: no such code");
  Print(ctx).symbolType = static_cast<uint8_t>(n);
  ctx.Describe(std::string("select two-dimensional code: ") + kSymbolTypes[n]);
}

// ESC Z m n k dL dH d1..dk, for the code GS Z chose: QR Code version m (0
// automatic), error correction n ('L', 'M', 'Q', 'H'), k dots a module;
// PDF417 m columns (0 automatic), error correction level n, k the row height
// in module widths; DataMatrix m x n modules (0 automatic), k dots a module.
struct EscZ {
  uint8_t type, m, n, k;
};

SymbolResult EncodeEscZ(const EscZ& z, std::span<const uint8_t> data, int* dotsX, int* dotsY) {
  const std::vector<uint8_t> bytes(data.begin(), data.end());
  const int module = z.k >= 1 && z.k <= 16 ? z.k : 3;
  *dotsX = *dotsY = module;
  switch (z.type) {
    case 0: {
      Pdf417Symbol pdf;
      pdf.columns = z.m <= 30 ? z.m : 0;
      pdf.errorValue = static_cast<uint8_t>(48 + (z.n <= 8 ? z.n : 1));
      pdf.moduleWidth = 2;
      pdf.rowHeight = 3;
      pdf.data = bytes;
      *dotsX = 2;
      *dotsY = 2 * (z.k >= 2 && z.k <= 8 ? z.k : 3);
      return EncodePdf417(pdf);
    }
    case 1: {
      DataMatrixSymbol matrix;
      matrix.columns = z.m;
      matrix.rows = z.n;
      matrix.rectangle = z.m != z.n;
      matrix.data = bytes;
      return EncodeDataMatrix(matrix);
    }
    default: {
      static const char kLevels[] = "LMQH";
      QrCodeSymbol qr;
      for (int i = 0; i < 4; ++i) {
        if (z.n == kLevels[i] || z.n == kLevels[i] + 32 || z.n == i) qr.errorLevel = static_cast<uint8_t>(48 + i);
      }
      qr.data = bytes;
      return EncodeQrCode(qr);
    }
  }
}

void PrintCode(CommandContext& ctx, const Command& c) {
  ctx.Describe(std::string("print two-dimensional code: ") + kSymbolTypes[std::min<int>(Print(ctx).symbolType, 2)]);
  ctx.Note(", " + std::to_string(c.dataLength) + " bytes");
}

void DrawCode(PageContext& page, const Command& c) {
  if (!c.DataHeld()) return page.Note("; not drawn: more than " + std::to_string(kHeldData) + " bytes of data");
  int dotsX = 1, dotsY = 1;
  const SymbolResult symbol = EncodeEscZ({page.Print().symbolType, c[2], c[3], c[4]}, c.data, &dotsX, &dotsY);
  page.PrintSymbol(symbol, dotsX, dotsY);
}

const CommandRow kRows[] = {
    // ESC 4 followed by anything but 0, 1, '0' or '1' (those make ESC 4 n, text_modes.cpp).
    {.prefix = kEsc, .code = '4', .length = Fixed(2), .name = "italic on", .run = ItalicOn, .page = PageEffect::kState,
     .sample = "\x1B" "4"sv, .dialect = Dialect::kLineMode},
    {.prefix = kEsc, .code = '5', .length = Fixed(2), .name = "italic off", .run = ItalicOff,
     .page = PageEffect::kState, .sample = "\x1B" "5"sv, .dialect = Dialect::kLineMode},
    {.prefix = 0x07, .code = kNoCode, .length = Fixed(1), .name = "sound the buzzer", .sample = "\x07"sv,
     .dialect = Dialect::kLineMode},
    {.prefix = kGs, .code = 'Z', .length = Fixed(3), .name = "select two-dimensional code", .run = SymbolType,
     .page = PageEffect::kState, .sample = "\x1DZ\x02"sv, .dialect = Dialect::kCompatible},
    {.prefix = kEsc, .code = 'Z', .length = Counted(7, HeadU16(5)), .name = "print two-dimensional code",
     .run = PrintCode, .page = PageEffect::kPrint, .render = DrawCode, .sample = "\x1BZ\x00L\x03\x03\x00" "abc"sv,
     .dialect = Dialect::kCompatible},
    {.prefix = kGs, .code = 'x', .length = Fixed(3), .name = "barcode left spacing", .run = BarcodeLeft,
     .page = PageEffect::kState, .sample = "\x1Dx\x10"sv, .dialect = Dialect::kCompatible},
    {.prefix = 0x0F, .code = kNoCode, .length = Fixed(1), .name = "condensed printing on", .run = CondensedOn,
     .page = PageEffect::kState, .sample = "\x0F"sv, .dialect = Dialect::kImpact},
    {.prefix = kEsc, .code = 0x0F, .length = Fixed(2), .name = "condensed printing on", .run = CondensedOn,
     .page = PageEffect::kState, .sample = "\x1B\x0F"sv, .dialect = Dialect::kImpact},
    {.prefix = 0x12, .code = kNoCode, .length = Fixed(1), .name = "condensed printing off", .run = CondensedOff,
     .page = PageEffect::kState, .sample = "\x12"sv, .dialect = Dialect::kImpact},
};

}  // namespace

std::span<const CommandRow> OtherDialectCommands() { return kRows; }

}  // namespace tovek::vprinter
