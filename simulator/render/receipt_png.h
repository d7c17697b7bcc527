// A receipt as a PNG file: one pixel a dot, black dots on white paper, and
// below the last row a thin grey mark where the paper was cut. The file is a
// two-bit palette image (white, black, grey); it is written through a
// temporary file, so a reader never sees half a receipt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "simulator/render/bitmap.h"

namespace tovek::vprinter {

// The palette entries of the file.
inline constexpr int kPngWhite = 0, kPngBlack = 1, kPngGrey = 2;
// The grey of the cut mark.
inline constexpr int kCutMarkGrey = 0xA0;
// Rows of the cut mark under a receipt that was cut.
inline constexpr int kCutMarkRows = 1;

// Writes one receipt, with its cut mark when it was cut; *size says how many
// bytes it has. A file that would be longer than maxBytes is not written (a
// failure, *size its length). A failure names the file.
Status WriteReceiptPng(const std::string& path, const Bitmap& dots, bool cutMark, uint64_t maxBytes = UINT64_MAX,
                       uint64_t* size = nullptr);
// The bytes of that file, made in memory.
bool EncodeReceiptPng(const Bitmap& dots, bool cutMark, std::vector<uint8_t>* png, std::string* error);

}  // namespace tovek::vprinter
