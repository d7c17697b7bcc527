// Monochrome BMP logos: the checks a file must pass to be listed, and its
// conversion to the printer's NV bit image raster (the data block of FS q):
// the image column by column, each column as bytes of eight vertical dots, the
// top dot in the most significant bit.
//
// The conversion runs in two passes over buffers of kLogoBufferSize bytes:
// BMP_Convert (BMP rows to top-down dot rows, colour sense and row padding
// resolved) and Hoz_Convert (dot rows to dot columns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// Every logo buffer holds indexes 0 to 200,000.
inline constexpr size_t kLogoBufferSize = 200001;
// A BMP file longer than this does not fit the BMP buffer.
inline constexpr size_t kMaxLogoFileSize = 200000;

inline constexpr char kFileTooLargeText[] = "File too large";
inline constexpr char kNotBmpText[] = "This is not a BMP file !!";
inline constexpr char kNot2BitText[] = "This is not a 2-bit BMP file !!";

// The header values the logo jobs use, little-endian in the file.
struct BmpValues {
  int32_t size = 0;      // bytes 2..5, the header's file size
  uint16_t offBits = 0;  // bytes 10..11, the low half of the pixel-data offset
  int32_t width = 0;     // bytes 18..21
  int32_t height = 0;    // bytes 22..25
};

// Reads the values from a buffer of at least 26 bytes.
BmpValues ReadBmpValues(std::span<const uint8_t> bmp);

// What the add checks found, in their order.
enum class BmpCheck {
  Ok,
  TooLarge,   // longer than 200,000 bytes
  NotBmp,     // bytes 0 and 1 are not "BM"
  NotOneBit,  // bits per pixel (byte 28) or planes (byte 26) not 1
  Negative,   // size, width or height negative
};

// The add checks on a file's bytes (fileLength = its whole length; bmp = what
// of it was read, bytes beyond it count as 0). Values are filled from Ok on.
BmpCheck CheckLogoBmp(std::span<const uint8_t> bmp, size_t fileLength, BmpValues* values);
// The message of a refused check ("File too large" for a file above 200,000
// bytes only, ...); empty for Ok.
const char* BmpCheckText(BmpCheck check);

// s, x and y of a logo: the row stride in bytes ((size - offBits) / height),
// the width and the height in bytes of eight dots (rounded up).
struct LogoGeometry {
  int32_t stride = 0;
  int32_t x = 0;
  int32_t y = 0;
  // Bytes of the logo's raster: 8 * x * y.
  int64_t RasterLength() const { return int64_t{8} * x * y; }
};
LogoGeometry GeometryOf(const BmpValues& v);

// Why a file that passed the add checks still cannot be converted: no rows
// (height, width or the stride 0), a header size beyond the file's bytes, a
// stride above 255 bytes, or pixel data (offBits to the header's size) that
// is not exactly `height` rows of a 1-bit BMP of that width, whose rows would
// come out shifted. Empty when it can.
std::string RasterProblem(const BmpValues& v, size_t fileLength);

// BMP rows to dot rows. bmp and dotRows hold kLogoBufferSize bytes. The rows
// are taken from the end of the file (its length being v.size), top row
// first, every row `stride` bytes; a bit is set (a dot) for a 0 bit inside the
// width, the padding never prints, the colour table is not consulted. Bytes
// behind the last row come out 0. Does nothing when v.size is 0 or the values
// do not fit the buffers.
void BMP_Convert(std::span<const uint8_t> bmp, std::span<uint8_t> dotRows, const BmpValues& v);

// Dot rows to the FS q data block of one logo: 8 * x dot columns of y bytes
// each, top band first, the topmost dot in bit 7. Clears raster and returns
// its length (8 * x * y), or 0 when that does not fit the raster buffer. The
// column pass uses the stride as one byte.
size_t Hoz_Convert(std::span<const uint8_t> dotRows, int32_t x, int32_t y, uint8_t stride, std::span<uint8_t> raster);

// The buffers of the logo jobs, kLogoBufferSize bytes each, held for the
// window's lifetime and reused for every logo.
struct LogoBuffers {
  std::vector<uint8_t> bmp = std::vector<uint8_t>(kLogoBufferSize);
  std::vector<uint8_t> dotRows = std::vector<uint8_t>(kLogoBufferSize);
  std::vector<uint8_t> raster = std::vector<uint8_t>(kLogoBufferSize);
  std::vector<uint8_t> send = std::vector<uint8_t>(kLogoBufferSize);  // the FS q logo image
};

// Converts the BMP in buffers.bmp (values v, geometry g) into buffers.raster:
// BMP_Convert, the byte behind the last row set to 0, Hoz_Convert. Returns
// the raster length.
size_t ConvertLogo(LogoBuffers& buffers, const BmpValues& v, const LogoGeometry& g);

}  // namespace kestrova
