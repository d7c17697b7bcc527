// Small BMP files made in the tests, and a data root with a logo library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "setup_tool/logos/logo_library.h"
#include "setup_tool/tests/test_support.h"

namespace kestrova::test {

// A 1-bit BMP drawn as text, top row first: '#' is a 0 bit (black in the usual
// colour table, a printed dot), anything else a 1 bit.
struct BmpPicture {
  int32_t width = 0;
  std::vector<std::string> rows;  // top row first; the height is rows.size()
  uint8_t paddingBit = 0;         // value of the bits behind the width in each row
  bool whiteFirst = false;        // colour table 0 = white, 1 = black (the reverse of the usual)
  uint16_t gap = 0;               // bytes between the colour table and the pixels
  uint8_t bitsPerPixel = 1;
  uint8_t planes = 1;
  std::vector<uint8_t> trailer;   // bytes behind the pixels, counted in the header's size
};

// Row stride of a 1-bit BMP: whole groups of 4 bytes.
inline int32_t BmpStride(int32_t width) { return (width + 31) / 32 * 4; }

inline std::vector<uint8_t> MakeBmp(const BmpPicture& p) {
  const int32_t stride = BmpStride(p.width);
  const auto height = static_cast<int32_t>(p.rows.size());
  const uint32_t offBits = 62u + p.gap;
  const uint32_t size = offBits + static_cast<uint32_t>(stride * height + static_cast<int32_t>(p.trailer.size()));
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  u32(size), u32(0), u32(offBits);
  u32(40), u32(static_cast<uint32_t>(p.width)), u32(static_cast<uint32_t>(height)), u16(p.planes),
      u16(p.bitsPerPixel), u32(0), u32(static_cast<uint32_t>(stride * height)), u32(2835), u32(2835), u32(2), u32(2);
  u32(p.whiteFirst ? 0x00FFFFFF : 0), u32(p.whiteFirst ? 0 : 0x00FFFFFF);
  out.insert(out.end(), p.gap, 0xEE);
  for (auto r = p.rows.rbegin(); r != p.rows.rend(); ++r) {  // bottom-up
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int32_t x = 0; x < stride * 8; ++x) {
      const bool one = x < p.width ? (x >= static_cast<int32_t>(r->size()) || (*r)[static_cast<size_t>(x)] != '#')
                                   : p.paddingBit != 0;
      if (one) row[static_cast<size_t>(x / 8)] = static_cast<uint8_t>(row[static_cast<size_t>(x / 8)] | (0x80 >> (x % 8)));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  out.insert(out.end(), p.trailer.begin(), p.trailer.end());
  return out;
}

// A picture of the given size, all white but for the given rows.
inline BmpPicture Blank(int32_t width, int32_t height) {
  BmpPicture p;
  p.width = width;
  p.rows.assign(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
  return p;
}

// A file of exactly `size` bytes that passes every check (8 pixels wide, rows
// of 4 bytes; the gap before the pixels makes up the remainder).
inline std::vector<uint8_t> BmpOfSize(uint32_t size) {
  BmpPicture p = Blank(8, static_cast<int32_t>((size - 62) / 4));
  p.gap = static_cast<uint16_t>((size - 62) % 4);
  return MakeBmp(p);
}

// Two pictures whose rasters are worked out by hand: an 8 x 8 diagonal
// (column X has its dot in row X) and a 9 x 1 row with its end dots (16
// columns: 0 and 8 printed).
inline BmpPicture Diagonal() {
  BmpPicture p = Blank(8, 8);
  for (size_t i = 0; i < 8; ++i) p.rows[i][i] = '#';
  return p;
}
inline const std::vector<uint8_t> kDiagonalRaster = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
inline BmpPicture NineWide() {
  BmpPicture p;
  p.width = 9;
  p.rows = {"#.......#"};
  return p;
}
inline const std::vector<uint8_t> kNineWideRaster = {0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};

// The FS q image of those two, in this order.
inline std::vector<uint8_t> TwoLogoImage() {
  std::vector<uint8_t> image = {0x01, 0x00, 0x01, 0x00};
  image.insert(image.end(), kDiagonalRaster.begin(), kDiagonalRaster.end());
  for (uint8_t b : {0x02, 0x00, 0x01, 0x00}) image.push_back(b);
  image.insert(image.end(), kNineWideRaster.begin(), kNineWideRaster.end());
  return image;
}

// Sets little-endian 32-bit field at offset.
inline void SetInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

inline std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kestrova::test
