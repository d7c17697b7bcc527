// PrintBitmap and SetBitmap: a BMP file to the ESC/POS raster image GS v 0
// (printed at once) or to the downloaded bit image GS * (printed later by
// ESC |0B ... ESC |3B).
//
// The header fields are read through one bounds-checked reader of
// little-endian fields. A file that cannot be opened, is not a BMP ("BM"),
// is shorter than its header says or lies beyond the limits sends nothing
// more: PrintBitmap has sent ESC = 1 by then, SetBitmap its ESC a.
//   PrintBitmap: the data offset (byte 10) as a signed byte, 0 to 127; the
//     width (32 bits at 18) above 0; the height as (byte 22 + byte 24) mod
//     256 signed, 1 to 127; the row size, data size (16 bits at 34) / height,
//     1 to 127 bytes; 1 bit per pixel.
//   SetBitmap: width and height as signed 16-bit values, both above 0; 1, 4,
//     8, 16, 24 or 32 bits per pixel; x bytes by y bands with x, y at least 1
//     and x * y at most 468, so the image fits the work areas (64 x y
//     dots in 30000 bytes, 8 x y packed bytes in 10000).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "service_object/print/escape_sequences.h"

namespace tovek::so {

// The bytes of a file, read where asked and never past its end.
class LittleEndianFile {
 public:
  // False when the file cannot be opened or read.
  bool Open(const std::string& path);
  uint64_t Size() const { return bytes_.size(); }
  // A field of 1, 2 or 4 bytes at offset; nothing when it lies past the end.
  std::optional<uint32_t> Field(uint64_t offset, unsigned size) const;
  std::optional<BYTE> Byte(uint64_t offset) const;
  // True when count bytes from offset lie inside the file.
  bool Holds(uint64_t offset, uint64_t count) const;

  // Reads no file: for the header readers' tests and fuzz targets.
  void Assign(std::vector<BYTE> bytes) { bytes_ = std::move(bytes); }

 private:
  std::vector<BYTE> bytes_;
};

// Files larger than this are not read: no image within the limits needs as
// much (a 32-bit SetBitmap image of 468 bytes by bands needs under 1 MB).
inline constexpr uint64_t kLargestBitmapFile = 16 * 1024 * 1024;

// The fields PrintBitmap reads, or nothing when the file is not a BMP within
// its limits.
struct PrintBitmapHeader {
  int dataOffset;  // D
  int32_t width;   // W
  int height;      // H, 1 to 127
  int rowSize;     // N, 1 to 127
};
std::optional<PrintBitmapHeader> ReadPrintBitmapHeader(const LittleEndianFile& file);

struct SetBitmapHeader {
  int dataOffset;    // D
  int bitsPerPixel;  // b
  int width;         // W
  int height;        // H
  int widthBytes;    // x
  int bands;         // y
  uint64_t stride;   // s: bytes of a file row
};
std::optional<SetBitmapHeader> ReadSetBitmapHeader(const LittleEndianFile& file);

// The file name for opening: UTF-8, as Linux names files. Nothing when the
// name (with its terminating zero) does not fit the method's buffer: a cut
// name could open another file.
std::optional<std::string> BitmapFileName(std::u16string_view name, size_t capacity);

void PrintBitmap(PrintContext& context, std::u16string_view fileName);
void SetBitmap(PrintContext& context, std::u16string_view fileName, LONG alignment);

// The two steps on a file already read (also for the tests and fuzz targets).
void SendPrintBitmap(ByteSink& out, const LittleEndianFile& file);
void SendSetBitmap(ByteSink& out, const LittleEndianFile& file);

}  // namespace tovek::so
