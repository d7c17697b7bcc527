// Barcodes and two-dimensional symbols as modules, encoded with libzint: the
// one-dimensional types of GS k (data as the printer received it; GS1-128
// also as plain digits, its application identifiers found by their table) and
// the QR Code, PDF417, MaxiCode, Aztec Code and DataMatrix symbols that GS ( k
// stores. The renderer draws the modules at the module width and height it
// was given; the printer also answers the size of a stored symbol from them.
// Both stand on this library, which knows neither of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovek::vprinter {

// The two-dimensional symbols of GS ( k: their settings and the data stored
// for printing (fn 80), printed by fn 81.
inline constexpr size_t kSymbolDataCapacity = 8192;
struct QrCodeSymbol {
  uint8_t model = 50;       // fn 65: 49 model 1, 50 model 2, 51 micro QR
  uint8_t moduleSize = 3;   // fn 67: dots a module, 1..16
  uint8_t errorLevel = 48;  // fn 69: 48 L, 49 M, 50 Q, 51 H
  std::vector<uint8_t> data;
};
struct Pdf417Symbol {
  uint8_t columns = 0;       // fn 65: 0 automatic, 1..30
  uint8_t rows = 0;          // fn 66: 0 automatic, 3..90
  uint8_t moduleWidth = 3;   // fn 67: dots, 2..8
  uint8_t rowHeight = 3;     // fn 68: module widths a row, 2..8
  uint8_t errorMode = 48;    // fn 69 m: 48 by level, 49 by ratio
  uint8_t errorValue = 49;   // fn 69 n: level 48..56, or ratio 1..40
  bool truncated = false;    // fn 70
  std::vector<uint8_t> data;
};

struct MaxiCodeSymbol {
  uint8_t mode = 50;        // fn 65: 50..54 for modes 2..6
  std::vector<uint8_t> data;
};
struct AztecSymbol {
  bool compact = false;     // fn 48 n1: 0 full range, 1 compact
  uint8_t layers = 0;       // fn 48 n2: 0 automatic
  uint8_t moduleSize = 3;   // fn 67: dots a module, 2..16
  uint8_t errorPercent = 23;  // fn 69: 5..95
  std::vector<uint8_t> data;
};
struct DataMatrixSymbol {
  bool rectangle = false;   // fn 66 m: 0 square, 1 rectangle
  uint8_t columns = 0, rows = 0;  // fn 66 d1, d2: 0 automatic
  uint8_t moduleSize = 3;   // fn 67: dots a module, 2..16
  std::vector<uint8_t> data;
};

struct SymbolModules {
  int width = 0;  // modules a row
  int rows = 0;
  std::vector<uint8_t> dark;  // rows * width, row-major; 1 = a dark module
  std::string text;           // the human-readable text (one-dimensional types)
  std::string note;           // how the symbol differs from what was asked, if it does
  bool dots = false;          // the modules are printer dots, drawn by the encoder (MaxiCode's hexagons)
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
// A MaxiCode is drawn as its hexagons, about 28 mm wide at 8 dots a millimetre.
SymbolResult EncodeMaxiCode(const MaxiCodeSymbol& maxi);
SymbolResult EncodeAztec(const AztecSymbol& aztec);
SymbolResult EncodeDataMatrix(const DataMatrixSymbol& matrix);

// GS1 data as the printer takes it, in its bracketed form "[01]0950...": the
// application identifiers in parentheses or, with the FNC1 implied, as plain
// digits, each found in the table of identifiers and as long as it says (a
// variable-length one up to a GS or "{1" separator or the end). The check
// digit of an identifier that has one is checked: *note says when it is wrong.
// Nothing, with *error, when the data holds an identifier the table lacks.
std::optional<std::string> Gs1Bracketed(std::span<const uint8_t> data, std::string* note, std::string* error);

}  // namespace tovek::vprinter
