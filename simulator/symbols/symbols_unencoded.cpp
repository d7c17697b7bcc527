// The Windows build's printer (the stand-in port I/O library of its suites)
// has no symbol library: it takes every barcode and symbol command as the
// printer does, and a symbol's size, asked for, is answered as unknown.
#include "simulator/symbols/symbols.h"

namespace tovek::vprinter {
namespace {

SymbolResult Unencoded() { return {std::nullopt, "symbols are not encoded in the Windows build"}; }

}  // namespace

SymbolResult EncodeBarcode(uint8_t, std::span<const uint8_t>) { return Unencoded(); }
SymbolResult EncodeQrCode(const QrCodeSymbol&) { return Unencoded(); }
SymbolResult EncodePdf417(const Pdf417Symbol&) { return Unencoded(); }
SymbolResult EncodeMaxiCode(const MaxiCodeSymbol&) { return Unencoded(); }
SymbolResult EncodeAztec(const AztecSymbol&) { return Unencoded(); }
SymbolResult EncodeDataMatrix(const DataMatrixSymbol&) { return Unencoded(); }

}  // namespace tovek::vprinter
