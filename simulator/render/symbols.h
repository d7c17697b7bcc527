// Barcodes and two-dimensional symbols as modules, encoded with libzint: the
// one-dimensional types of GS k (data as the printer received it) and the QR
// Code and PDF417 symbols that GS ( k stores. The renderer draws the modules
// at the module width and height it was given; the printer also answers the
// size of a stored symbol from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/printer_state.h"

namespace tovek::vprinter {

struct SymbolModules {
  int width = 0;  // modules a row
  int rows = 0;
  std::vector<uint8_t> dark;  // rows * width, row-major; 1 = a dark module
  std::string text;           // the human-readable text (one-dimensional types)
  std::string note;           // how the symbol differs from what was asked, if it does
  bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0; }
};

struct SymbolResult {
  std::optional<SymbolModules> modules;
  std::string error;  // why there is none: "EAN-13 needs 12 or 13 digits"
};

// The name of GS k type m ("EAN-13"), or nullptr for a type the printer does
// not know.
const char* BarcodeTypeName(uint8_t m);
// A one-dimensional barcode of GS k type m (0..6 or 65..79) with its data as
// sent (for CODE128 with its code set selectors "{A", "{B", "{C").
SymbolResult EncodeBarcode(uint8_t m, std::span<const uint8_t> data);
// The QR Code or PDF417 symbol stored by GS ( k fn 80.
SymbolResult EncodeQrCode(const QrCodeSymbol& qr);
SymbolResult EncodePdf417(const Pdf417Symbol& pdf);

}  // namespace tovek::vprinter
