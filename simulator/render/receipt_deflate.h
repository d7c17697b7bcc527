// The zlib stream of a receipt's picture as the rows of a two-bit palette
// PNG (each row its filter byte, none, then two bits a dot, white 0, black 1),
// made straight from the one-bit dots. A receipt is mostly white, with rows
// that repeat and runs of the same eight dots: one dynamic Huffman block
// whose codes are counted from the receipt itself carries its dots as pairs
// of row bytes, runs as copies two bytes back and a row like the one above
// as a copy of it. Where zlib would look for repeats byte by byte, this looks
// at a row at once and at eight dots a byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "simulator/render/bitmap.h"

namespace tovek::vprinter {

// Appends the zlib stream of the first `height` rows of `dots`, followed by
// the rows of `extraRows` (each a whole row of two-bit bytes, without its
// filter byte: the grey cut mark), to `out`.
void DeflateReceiptRows(const Bitmap& dots, int height, std::span<const std::vector<uint8_t>> extraRows,
                        std::vector<uint8_t>& out);

}  // namespace tovek::vprinter
