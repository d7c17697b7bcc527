#include "setup_tool/logos/logo_raster.h"

#include <algorithm>

namespace kestrova {
namespace {

uint8_t ByteAt(std::span<const uint8_t> bytes, size_t i) { return i < bytes.size() ? bytes[i] : 0; }

int32_t Int32At(std::span<const uint8_t> bytes, size_t i) {
  const uint32_t v = uint32_t{ByteAt(bytes, i)} | uint32_t{ByteAt(bytes, i + 1)} << 8 |
                     uint32_t{ByteAt(bytes, i + 2)} << 16 | uint32_t{ByteAt(bytes, i + 3)} << 24;
  return static_cast<int32_t>(v);
}

int32_t CeilDiv8(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>((int64_t{n} + 7) / 8); }

// The stride, or 0 when the values give none.
int32_t StrideOf(const BmpValues& v) {
  const int64_t rows = int64_t{v.size} - v.offBits;
  if (v.height <= 0 || rows <= 0) return 0;
  return static_cast<int32_t>(rows / v.height);
}

}  // namespace

BmpValues ReadBmpValues(std::span<const uint8_t> bmp) {
  BmpValues v;
  v.size = Int32At(bmp, 2);
  v.offBits = static_cast<uint16_t>(ByteAt(bmp, 10) | ByteAt(bmp, 11) << 8);
  v.width = Int32At(bmp, 18);
  v.height = Int32At(bmp, 22);
  return v;
}

BmpCheck CheckLogoBmp(std::span<const uint8_t> bmp, size_t fileLength, BmpValues* values) {
  if (fileLength > kMaxLogoFileSize) return BmpCheck::TooLarge;
  if (ByteAt(bmp, 0) != 0x42 || ByteAt(bmp, 1) != 0x4D) return BmpCheck::NotBmp;
  if (ByteAt(bmp, 28) != 1 || ByteAt(bmp, 26) != 1) return BmpCheck::NotOneBit;
  const BmpValues v = ReadBmpValues(bmp);
  if (values) *values = v;
  if (v.size < 0 || v.width < 0 || v.height < 0) return BmpCheck::Negative;
  return BmpCheck::Ok;
}

const char* BmpCheckText(BmpCheck check) {
  switch (check) {
    case BmpCheck::Ok: return "";
    case BmpCheck::NotBmp: return kNotBmpText;
    case BmpCheck::NotOneBit: return kNot2BitText;
    case BmpCheck::TooLarge: break;
    case BmpCheck::Negative: return "This BMP file cannot be a logo: its header gives a negative size, width or height.";
  }
  return kFileTooLargeText;
}

LogoGeometry GeometryOf(const BmpValues& v) {
  return LogoGeometry{StrideOf(v), CeilDiv8(v.width), CeilDiv8(v.height)};
}

std::string RasterProblem(const BmpValues& v, size_t fileLength) {
  const LogoGeometry g = GeometryOf(v);
  if (v.width <= 0) return "its width is 0 pixels";
  if (v.height <= 0) return "its height is 0 pixels";
  if (v.size <= 0 || static_cast<size_t>(v.size) > fileLength)
    return "its header gives a file size of " + std::to_string(v.size) + " bytes, the file has " +
           std::to_string(fileLength);
  if (g.stride == 0)
    return "its header leaves no room for " + std::to_string(v.height) + " rows (file size " +
           std::to_string(v.size) + ", pixels from byte " + std::to_string(v.offBits) + ")";
  if (g.stride > 255)
    return "its rows are " + std::to_string(g.stride) + " bytes long, a logo row holds at most 255 (2040 dots)";
  // The rows are taken from the end of the file and their padding found from
  // the width, so the pixel data must be exactly the rows of a 1-bit BMP.
  const int64_t rowBytes = (int64_t{v.width} + 31) / 32 * 4;
  const int64_t pixelBytes = int64_t{v.size} - v.offBits;
  if (pixelBytes != rowBytes * v.height)
    return "its pixel data of " + std::to_string(pixelBytes) + " bytes (from byte " + std::to_string(v.offBits) +
           " to the file size " + std::to_string(v.size) + ") is not " + std::to_string(v.height) + " rows of " +
           std::to_string(rowBytes) + " bytes";
  if (g.RasterLength() > static_cast<int64_t>(kLogoBufferSize))
    return "its raster of " + std::to_string(g.RasterLength()) + " bytes exceeds the " +
           std::to_string(kLogoBufferSize) + " bytes of the logo buffer";
  return {};
}

void BMP_Convert(std::span<const uint8_t> bmp, std::span<uint8_t> dotRows, const BmpValues& v) {
  if (v.size == 0) return;
  const int32_t s = StrideOf(v);
  if (s == 0 || v.size < 0 || static_cast<size_t>(v.size) > bmp.size()) return;
  // Every row lies inside [offBits, size), so the rows fill [0, height * s).
  const size_t rowBytes = static_cast<size_t>(v.height) * static_cast<size_t>(s);
  if (rowBytes > dotRows.size()) return;

  // Row order: the top row is the last one stored in the file. The rows are
  // gathered aside; the dot-row buffer is cleared and receives the dots.
  std::vector<uint8_t> rows(rowBytes);
  for (int32_t r = 0; r < v.height; ++r) {
    const size_t from = static_cast<size_t>(v.size) - static_cast<size_t>(r + 1) * static_cast<size_t>(s);
    std::copy_n(bmp.begin() + static_cast<std::ptrdiff_t>(from), s, rows.begin() + static_cast<std::ptrdiff_t>(r) * s);
  }
  std::fill(dotRows.begin(), dotRows.end(), uint8_t{0});

  // Colour and padding: a 0 bit inside the width is a dot. The pixel position
  // restarts at each row's end, a whole group of 4 bytes at or past the width.
  int64_t p = 0;
  for (size_t i = 0; i < rowBytes; ++i) {
    uint8_t out = 0;
    for (int bit = 7; bit >= 0; --bit) {
      ++p;
      if (p <= v.width && (rows[i] & (1u << bit)) == 0) out = static_cast<uint8_t>(out | (1u << bit));
    }
    dotRows[i] = out;
    if (p % 32 == 0 && p >= v.width) p = 0;
  }
}

size_t Hoz_Convert(std::span<const uint8_t> dotRows, int32_t x, int32_t y, uint8_t stride, std::span<uint8_t> raster) {
  std::fill(raster.begin(), raster.end(), uint8_t{0});
  if (x <= 0 || y <= 0) return 0;
  const int64_t length = int64_t{8} * x * y;
  if (length > static_cast<int64_t>(raster.size())) return 0;
  const size_t s = stride;
  size_t n = 0;
  for (int64_t X = 0; X < int64_t{8} * x; ++X) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (X % 8));
    const size_t c = static_cast<size_t>(X / 8);
    for (int32_t k = 0; k < y; ++k) {
      uint8_t out = 0;
      for (size_t b = 0; b < 8; ++b) {
        const size_t at = s * 8 * static_cast<size_t>(k) + s * b + c;
        if ((ByteAt(dotRows, at) & mask) != 0) out = static_cast<uint8_t>(out | (0x80 >> b));
      }
      raster[n++] = out;
    }
  }
  return n;
}

size_t ConvertLogo(LogoBuffers& buffers, const BmpValues& v, const LogoGeometry& g) {
  BMP_Convert(buffers.bmp, buffers.dotRows, v);
  const int64_t behind = int64_t{v.size} - v.offBits;
  if (behind >= 0 && behind < static_cast<int64_t>(buffers.dotRows.size())) buffers.dotRows[static_cast<size_t>(behind)] = 0;
  return Hoz_Convert(buffers.dotRows, g.x, g.y, static_cast<uint8_t>(g.stride), buffers.raster);
}

}  // namespace kestrova
