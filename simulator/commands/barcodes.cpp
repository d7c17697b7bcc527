// Barcodes: height, module width, human-readable text position and font, and
// GS k in both forms (data ended by NUL for types 0 to 6, a length byte for
// types 65 to 79); two-dimensional symbols (GS ( k: QR Code, PDF417, MaxiCode,
// Aztec Code and DataMatrix stored, printed and their size answered; GS1
// DataBar and the composite symbology named).
#include <algorithm>

#include "simulator/commands/family.h"
#include "simulator/symbols/symbols.h"

namespace tovek::vprinter {
namespace {

// In these four handlers c[2] is the byte after GS and the command letter. The rows give them a
// length of Fixed(3), so it is there when they run.
void Height(CommandContext& ctx, const Command& c) { Print(ctx).barcodeHeight = c[2]; }
void ModuleWidth(CommandContext& ctx, const Command& c) { Print(ctx).barcodeModule = c[2]; }
// The mask keeps the stored position within 0 to 3: a 6 out of DigitParameter would become 2.
// HriFont does the same with one bit, for 0 or 1.
void HriPosition(CommandContext& ctx, const Command& c) { Print(ctx).hriPosition = static_cast<uint8_t>(DigitParameter(c[2]) & 3); }
void HriFont(CommandContext& ctx, const Command& c) { Print(ctx).hriFont = static_cast<uint8_t>(DigitParameter(c[2]) & 1); }

// Runs for all three GS k rows. A type without a name is only described in the log, and nothing is
// added to the list of barcodes.
void PrintBarcode(CommandContext& ctx, const Command& c) {
  const uint8_t m = c[2];
  const char* type = BarcodeTypeName(m);
  if (!type) return ctx.Describe("print barcode: no such type, no data");
  std::span<const uint8_t> data = c.data;
  // For types 0 to 6 the closing NUL arrives as part of the data and must not show up as content.
  // Types from 65 carry a length byte, so a final 0 there is real data and stays. Data that ends
  // without a NUL is left whole.
  if (m <= 6 && !data.empty() && data.back() == 0) data = data.first(data.size() - 1);
  ctx.Describe(std::string("print barcode ") + type);
  ctx.Note(": \"" + Printable(data) + "\"");
  // The type is kept as it was sent, so the two forms of GS k stay distinguishable in the state.
  ctx.State().barcodes.push_back({m, std::string(data.begin(), data.end())});
}

// GS ( k: the data part (cn fn parameters) is kept while it comes, up to the
// symbol data capacity.
void SymbolData(CommandContext& ctx, const Command&, std::span<const uint8_t> chunk, uint64_t offset) {
  PendingDefinitions& p = ctx.Pending();
  // Offset 0 marks the first chunk of a new command, so what an earlier command left is dropped
  // here.
  if (offset == 0) p.symbolData.clear();
  // The 3 extra bytes are cn, fn and m, which come before the symbol's own data. The inner min
  // keeps the unsigned subtraction from wrapping once the buffer is full; room is then 0 and the
  // rest of the data is dropped. TwoDimensional still learns the full length from the command.
  const size_t room = kSymbolDataCapacity + 3 - std::min(p.symbolData.size(), kSymbolDataCapacity + 3);
  p.symbolData.insert(p.symbolData.end(), chunk.begin(), chunk.begin() + static_cast<long>(std::min(room, chunk.size())));
}

// Returns null for an unknown cn, so a caller must test the result before making a string of it.
// 51 and 52 have a name here but no encoder in the two switches that use cn.
const char* SymbologyName(uint8_t cn) {
  switch (cn) {
    case 48: return "PDF417";
    case 49: return "QR Code";
    case 50: return "MaxiCode";
    case 51: return "GS1 DataBar";
    case 52: return "Composite Symbology";
    case 53: return "Aztec Code";
    case 54: return "DataMatrix";
    default: return nullptr;
  }
}

// The size answer of fn 82: 37 76, the width and height in dots as decimal
// digits each followed by 1F, then 30 (it can be printed) or 31, and NUL.
void AnswerSize(CommandContext& ctx, const SymbolResult& symbol, int dotsX, int dotsY) {
  std::string answer = "\x37\x76";
  if (symbol.modules) {
    answer += std::to_string(symbol.modules->width * dotsX) + "\x1F" + std::to_string(symbol.modules->rows * dotsY) +
              "\x1F" + "0";
  } else {
    // The literals are split because a hex escape takes in every hex digit that follows: "\x1F0"
    // would be read as one character, not as 1F and then "0".
    answer += "0\x1F" "0\x1F" "1";
  }
  // Appended as a character, since the string literal "\0" would add nothing.
  answer += '\0';
  ctx.Note(symbol.modules ? ", " + std::to_string(symbol.modules->width * dotsX) + " x " +
                                std::to_string(symbol.modules->rows * dotsY) + " dots"
                          : ": " + symbol.error);
  for (char b : answer) ctx.Answer(static_cast<uint8_t>(b));
}

// args holds the bytes kept after cn and fn, while argLength is how many the command announced;
// the two differ when data went over the capacity. A value out of range is described in the log
// and leaves the earlier setting as it was.
void QrCode(CommandContext& ctx, uint8_t fn, std::span<const uint8_t> args, uint64_t argLength) {
  QrCodeSymbol& qr = ctx.State().qrCode;
  // A missing argument reads as -1, which lies below the ranges checked here, so a command that is
  // too short is refused like one with a bad value.
  auto arg = [&](size_t i) -> int { return i < args.size() ? args[i] : -1; };
  switch (fn) {
    case 65:
      // 49 and 50 are models 1 and 2, 51 is micro QR. The byte is stored as sent, not as the model
      // number.
      if (arg(0) < 49 || arg(0) > 51) return ctx.Describe("QR Code: no such model");
      qr.model = static_cast<uint8_t>(arg(0));
      return ctx.Describe(arg(0) == 51 ? "QR Code: micro QR" : "QR Code: model " + std::to_string(arg(0) - 48));
    case 67:
      if (arg(0) < 1 || arg(0) > 16) return ctx.Describe("QR Code: module size out of range");
      qr.moduleSize = static_cast<uint8_t>(arg(0));
      return ctx.Describe("QR Code: module size " + std::to_string(arg(0)) + " dots");
    case 69: {
      static const char kLevels[] = "LMQH";
      if (arg(0) < 48 || arg(0) > 51) return ctx.Describe("QR Code: no such error correction level");
      qr.errorLevel = static_cast<uint8_t>(arg(0));
      // The levels start at 48, so 48 gives L and 51 gives H.
      return ctx.Describe(std::string("QR Code: error correction ") + kLevels[arg(0) - 48]);
    }
    case 80: {
      // args[0] is m and is not part of the symbol. With m alone, or nothing at all, the stored
      // data becomes empty.
      const auto data = args.size() > 1 ? args.subspan(1) : std::span<const uint8_t>();
      qr.data.assign(data.begin(), data.end());
      // Shows the announced count, not the kept one: m and three characters make argLength 4 and
      // are logged as 3 bytes.
      ctx.Describe("QR Code: store " + std::to_string(argLength > 0 ? argLength - 1 : 0) + " bytes");
      if (argLength > args.size()) ctx.Note(", beyond " + std::to_string(kSymbolDataCapacity) + " bytes dropped");
      return;
    }
    case 81:
      // Only the log line is made here; DrawSymbol puts the symbol on the page from the stored
      // state.
      return ctx.Describe("QR Code: print");
    case 82:
      ctx.Describe("QR Code: transmit size");
      // The symbol is encoded afresh from the present state, so the answer reflects the settings
      // and data sent so far.
      return AnswerSize(ctx, EncodeQrCode(qr), qr.moduleSize, qr.moduleSize);
    default:
      return ctx.Describe("QR Code: function " + std::to_string(fn));
  }
}

// fn 80: the data after m stored; what the symbol data capacity cannot hold is dropped, and said.
void StoreData(CommandContext& ctx, const char* name, std::vector<uint8_t>& into, std::span<const uint8_t> args,
               uint64_t argLength) {
  const auto data = args.size() > 1 ? args.subspan(1) : std::span<const uint8_t>();
  // Replaces what was stored before; a second fn 80 does not append.
  into.assign(data.begin(), data.end());
  ctx.Describe(std::string(name) + ": store " + std::to_string(argLength > 0 ? argLength - 1 : 0) + " bytes");
  if (argLength > args.size()) ctx.Note(", beyond " + std::to_string(kSymbolDataCapacity) + " bytes dropped");
}

void MaxiCode(CommandContext& ctx, uint8_t fn, std::span<const uint8_t> args, uint64_t argLength) {
  MaxiCodeSymbol& maxi = ctx.State().maxiCode;
  const int n = args.empty() ? -1 : args[0];
  switch (fn) {
    case 65:
      // 50 to 54 stand for modes 2 to 6, which is why the log line subtracts 48. An empty argument
      // list gives -1 and is refused too.
      if (n < 50 || n > 54) return ctx.Describe("MaxiCode: no such mode");
      maxi.mode = static_cast<uint8_t>(n);
      return ctx.Describe("MaxiCode: mode " + std::to_string(n - 48));
    case 80: return StoreData(ctx, "MaxiCode", maxi.data, args, argLength);
    case 81: return ctx.Describe("MaxiCode: print");
    case 82:
      ctx.Describe("MaxiCode: transmit size");
      // This symbol has no module size setting here, so its modules count as dots one to one.
      // DrawSymbol uses the same 1 and 1.
      return AnswerSize(ctx, EncodeMaxiCode(maxi), 1, 1);
    default: return ctx.Describe("MaxiCode: function " + std::to_string(fn));
  }
}

void Aztec(CommandContext& ctx, uint8_t fn, std::span<const uint8_t> args, uint64_t argLength) {
  AztecSymbol& aztec = ctx.State().aztec;
  auto arg = [&](size_t i) -> int { return i < args.size() ? args[i] : -1; };
  switch (fn) {
    case 48: {
      // The max keeps a missing argument, -1, from turning into 255 in the cast. The test of
      // arg(0) below is what refuses it.
      const int mode = DigitParameter(static_cast<uint8_t>(std::max(arg(0), 0)));
      const int layers = arg(1);
      // A compact symbol may have up to 4 layers and a full range one up to 32, with 0 for
      // automatic. So 5 layers are refused with mode 1 and taken with mode 0. Both fields are set
      // only after the whole check, so a refused command changes neither.
      if (arg(0) < 0 || mode > 1 || layers < 0 || layers > (mode ? 4 : 32)) {
        return ctx.Describe("Aztec Code: no such mode or number of layers");
      }
      aztec.compact = mode == 1;
      aztec.layers = static_cast<uint8_t>(layers);
      return ctx.Describe(std::string("Aztec Code: ") + (mode ? "compact" : "full range") + ", " +
                          (layers ? std::to_string(layers) + " layers" : std::string("layers automatic")));
    }
    case 67:
      if (arg(0) < 2 || arg(0) > 16) return ctx.Describe("Aztec Code: module size out of range");
      aztec.moduleSize = static_cast<uint8_t>(arg(0));
      return ctx.Describe("Aztec Code: module size " + std::to_string(arg(0)) + " dots");
    case 69:
      // The value is a percentage as it stands, with no offset of 48 as the QR Code levels have.
      if (arg(0) < 5 || arg(0) > 95) return ctx.Describe("Aztec Code: error correction out of range");
      aztec.errorPercent = static_cast<uint8_t>(arg(0));
      return ctx.Describe("Aztec Code: error correction " + std::to_string(arg(0)) + "%");
    case 80: return StoreData(ctx, "Aztec Code", aztec.data, args, argLength);
    case 81: return ctx.Describe("Aztec Code: print");
    case 82:
      ctx.Describe("Aztec Code: transmit size");
      return AnswerSize(ctx, EncodeAztec(aztec), aztec.moduleSize, aztec.moduleSize);
    default: return ctx.Describe("Aztec Code: function " + std::to_string(fn));
  }
}

void DataMatrix(CommandContext& ctx, uint8_t fn, std::span<const uint8_t> args, uint64_t argLength) {
  DataMatrixSymbol& matrix = ctx.State().dataMatrix;
  auto arg = [&](size_t i) -> int { return i < args.size() ? args[i] : -1; };
  switch (fn) {
    case 66: {
      const int type = DigitParameter(static_cast<uint8_t>(std::max(arg(0), 0)));
      // All three arguments must be present, but the columns and rows are not compared with any
      // list of sizes here. Two zeros are logged as automatic; 0 and 12 would be logged as "0 x 12
      // modules".
      if (arg(0) < 0 || type > 1 || arg(1) < 0 || arg(2) < 0) return ctx.Describe("DataMatrix: no such symbol type");
      matrix.rectangle = type == 1;
      matrix.columns = static_cast<uint8_t>(arg(1));
      matrix.rows = static_cast<uint8_t>(arg(2));
      return ctx.Describe(std::string("DataMatrix: ") + (type ? "rectangle" : "square") +
                          (arg(1) || arg(2) ? ", " + std::to_string(arg(1)) + " x " + std::to_string(arg(2)) + " modules"
                                            : std::string(", size automatic")));
    }
    case 67:
      if (arg(0) < 2 || arg(0) > 16) return ctx.Describe("DataMatrix: module size out of range");
      matrix.moduleSize = static_cast<uint8_t>(arg(0));
      return ctx.Describe("DataMatrix: module size " + std::to_string(arg(0)) + " dots");
    case 80: return StoreData(ctx, "DataMatrix", matrix.data, args, argLength);
    case 81: return ctx.Describe("DataMatrix: print");
    case 82:
      ctx.Describe("DataMatrix: transmit size");
      return AnswerSize(ctx, EncodeDataMatrix(matrix), matrix.moduleSize, matrix.moduleSize);
    default: return ctx.Describe("DataMatrix: function " + std::to_string(fn));
  }
}

void Pdf417(CommandContext& ctx, uint8_t fn, std::span<const uint8_t> args, uint64_t argLength) {
  Pdf417Symbol& pdf = ctx.State().pdf417;
  auto arg = [&](size_t i) -> int { return i < args.size() ? args[i] : -1; };
  switch (fn) {
    case 65:
      if (arg(0) < 0 || arg(0) > 30) return ctx.Describe("PDF417: columns out of range");
      pdf.columns = static_cast<uint8_t>(arg(0));
      return ctx.Describe("PDF417: " + (arg(0) ? std::to_string(arg(0)) + " columns" : std::string("columns automatic")));
    case 66:
      // 0 leaves the number of rows to the encoder. Otherwise it must be 3 to 90, so 1 and 2 need
      // the extra test.
      if (arg(0) < 0 || (arg(0) > 0 && arg(0) < 3) || arg(0) > 90) return ctx.Describe("PDF417: rows out of range");
      pdf.rows = static_cast<uint8_t>(arg(0));
      return ctx.Describe("PDF417: " + (arg(0) ? std::to_string(arg(0)) + " rows" : std::string("rows automatic")));
    case 67:
      if (arg(0) < 2 || arg(0) > 8) return ctx.Describe("PDF417: module width out of range");
      pdf.moduleWidth = static_cast<uint8_t>(arg(0));
      return ctx.Describe("PDF417: module width " + std::to_string(arg(0)) + " dots");
    case 68:
      if (arg(0) < 2 || arg(0) > 8) return ctx.Describe("PDF417: row height out of range");
      pdf.rowHeight = static_cast<uint8_t>(arg(0));
      return ctx.Describe("PDF417: row height " + std::to_string(arg(0)) + " modules");
    case 69:
      if (arg(0) != 48 && arg(0) != 49) return ctx.Describe("PDF417: no such error correction mode");
      pdf.errorMode = static_cast<uint8_t>(arg(0));
      pdf.errorValue = static_cast<uint8_t>(std::max(arg(1), 0));
      // The second argument is read in two ways. In mode 48 it is a level counted from 48, so 50
      // is logged as level 2. In mode 49 it is a number of tens, so 3 is logged as 30%.
      return ctx.Describe(arg(0) == 48 ? "PDF417: error correction level " + std::to_string(arg(1) - 48)
                                       : "PDF417: error correction ratio " + std::to_string(arg(1)) + "0%");
    case 70:
      // Takes 1 as a number or as the digit "1" (49). Anything else, a missing argument included,
      // selects the standard form.
      pdf.truncated = arg(0) == 1 || arg(0) == 49;
      return ctx.Describe(pdf.truncated ? "PDF417: truncated" : "PDF417: standard");
    case 80: {
      const auto data = args.size() > 1 ? args.subspan(1) : std::span<const uint8_t>();
      pdf.data.assign(data.begin(), data.end());
      ctx.Describe("PDF417: store " + std::to_string(argLength > 0 ? argLength - 1 : 0) + " bytes");
      if (argLength > args.size()) ctx.Note(", beyond " + std::to_string(kSymbolDataCapacity) + " bytes dropped");
      return;
    }
    case 81:
      return ctx.Describe("PDF417: print");
    case 82:
      ctx.Describe("PDF417: transmit size");
      // The row height is counted in module widths, so the height in dots is a product: width 3
      // and row height 3 make rows of 9 dots. DrawSymbol has to use the same product, or the
      // answered size would not match the drawn one.
      return AnswerSize(ctx, EncodePdf417(pdf), pdf.moduleWidth, pdf.moduleWidth * pdf.rowHeight);
    default:
      return ctx.Describe("PDF417: function " + std::to_string(fn));
  }
}

// GS ( k pL pH cn fn parameters.
void TwoDimensional(CommandContext& ctx, const Command& c) {
  PendingDefinitions& p = ctx.Pending();
  // Takes the collected bytes out of the pending definitions, so they cannot serve a later
  // command. The clear that follows is needed because a moved-from vector has no guaranteed
  // content.
  const std::vector<uint8_t> data = std::move(p.symbolData);
  p.symbolData.clear();
  // cn and fn are read by index just below, so fewer than 2 bytes must stop here.
  if (data.size() < 2) return ctx.Describe("2D symbol: no function");
  const uint8_t cn = data[0], fn = data[1];
  const auto args = std::span(data).subspan(2);
  // Uses the announced length because the held bytes may have been cut at the capacity; the test
  // keeps the unsigned subtraction from wrapping. The sample in kRows announces 3 bytes, 31 43 03:
  // cn is 49, fn is 67, one argument is left, and QrCode sets a module size of 3 dots.
  const uint64_t argLength = c.dataLength >= 2 ? c.dataLength - 2 : 0;
  switch (cn) {
    case 48: return Pdf417(ctx, fn, args, argLength);
    case 49: return QrCode(ctx, fn, args, argLength);
    case 50: return MaxiCode(ctx, fn, args, argLength);
    case 53: return Aztec(ctx, fn, args, argLength);
    case 54: return DataMatrix(ctx, fn, args, argLength);
    default: break;
  }
  const char* name = SymbologyName(cn);
  // Reached for GS1 DataBar, the composite symbology and any unknown cn, whose functions are named
  // in the log but change no state.
  ctx.Describe(std::string(name ? name : "2D symbol") + ": function " + std::to_string(fn));
}

// --- how they show on the page ---

void DrawBarcode(PageContext& page, const Command& c) {
  const uint8_t m = c[2];
  std::span<const uint8_t> data = c.data;
  // The same trimming as in PrintBarcode. Change both together, or the page and the log would show
  // different data.
  if (m <= 6 && !data.empty() && data.back() == 0) data = data.first(data.size() - 1);
  page.PrintBarcode(m, data);
}

// GS ( k cn fn: only fn 81 prints, the symbol the printer stored.
void DrawSymbol(PageContext& page, const Command& c) {
  const std::span<const uint8_t> d = c.data;
  // The size test comes first because d[1] is read right after it. The functions that set or store
  // something draw nothing.
  if (d.size() < 2 || d[1] != 81) return;
  // The symbol comes from the printer's state and not from this command's data, so the settings
  // and fn 80 must have been handled before fn 81.
  const PrinterState& s = page.State();
  switch (d[0]) {
    case 48: {
      const int w = s.pdf417.moduleWidth;
      return page.PrintSymbol(EncodePdf417(s.pdf417), w, w * s.pdf417.rowHeight);
    }
    case 49: return page.PrintSymbol(EncodeQrCode(s.qrCode), s.qrCode.moduleSize, s.qrCode.moduleSize);
    case 50: return page.PrintSymbol(EncodeMaxiCode(s.maxiCode), 1, 1);
    case 53: return page.PrintSymbol(EncodeAztec(s.aztec), s.aztec.moduleSize, s.aztec.moduleSize);
    case 54: return page.PrintSymbol(EncodeDataMatrix(s.dataMatrix), s.dataMatrix.moduleSize, s.dataMatrix.moduleSize);
    // Symbologies without an encoder here leave a note on the log line in place of a drawing.
    default: {
      const char* name = SymbologyName(d[0]);
      return page.Note(std::string("; not drawn: ") + (name ? name : "this symbology") + " is not drawn by the renderer");
    }
  }
}

// The GS k rows share one handler and one drawing function and differ in how the data ends. Types
// 0 to 6 run from byte 3 to a NUL, while types 65 to 79 have their count in byte 3 and data from
// byte 4. GS ( k has a two-byte count at byte 3 and collects its data through SymbolData before
// TwoDimensional runs.
constexpr CommandRow kRows[] = {
    {.prefix = kGs, .code = 'h', .length = Fixed(3), .name = "barcode height", .run = Height,
     .page = PageEffect::kState, .sample = escpos::BarcodeHeight(50)},
    {.prefix = kGs, .code = 'w', .length = Fixed(3), .name = "barcode module width", .run = ModuleWidth,
     .page = PageEffect::kState, .sample = escpos::BarcodeModuleWidth(5)},
    {.prefix = kGs, .code = 'H', .length = Fixed(3), .name = "barcode text position", .run = HriPosition,
     .page = PageEffect::kState, .sample = escpos::BarcodeTextPosition(escpos::kTextBelow)},
    {.prefix = kGs, .code = 'f', .length = Fixed(3), .name = "barcode text font", .run = HriFont,
     .page = PageEffect::kState, .sample = escpos::BarcodeTextFont(escpos::kFontB)},
    {.prefix = kGs, .code = 'k', .selector = SelRange(0, 6), .length = Terminated(3, 0x00, 256),
     .name = "print barcode", .run = PrintBarcode, .page = PageEffect::kPrint, .render = DrawBarcode,
     .sample = escpos::Barcode(4) + escpos::Sequence{'A', '-', '1', escpos::kNul}},
    {.prefix = kGs, .code = 'k', .selector = SelRange(65, 79), .length = Counted(4, HeadByte(3)),
     .name = "print barcode", .run = PrintBarcode, .page = PageEffect::kPrint, .render = DrawBarcode,
     .sample = escpos::Barcode(escpos::kCode128, 6) + escpos::Code128SetB() + escpos::Sequence("TEST")},
    // Any other type: GS k m alone.
    {.prefix = kGs, .code = 'k', .length = Fixed(3), .name = "print barcode", .run = PrintBarcode,
     .page = PageEffect::kPrint, .render = DrawBarcode, .sample = "\x1Dk\x69"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('k'), .length = Counted(5, HeadU16(3)), .name = "2D symbol",
     .run = TwoDimensional, .data = SymbolData, .flags = kShowSelectorChar | kShowHeldData, .page = PageEffect::kPrint,
     .render = DrawSymbol, .sample = "\x1D(k\x03\x00\x31\x43\x03"sv},
};

}  // namespace

// The rows have static storage, so the returned span stays valid for the whole run of the program.
std::span<const CommandRow> BarcodeCommands() { return kRows; }

}  // namespace tovek::vprinter
