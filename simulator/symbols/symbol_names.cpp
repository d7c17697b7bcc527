// The names of GS k's barcode types, for every build (the Windows one
// encodes no symbols).
#include "simulator/symbols/symbols.h"

namespace tovek::vprinter {

const char* BarcodeTypeName(uint8_t m) {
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

}  // namespace tovek::vprinter
