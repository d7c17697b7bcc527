// A one-bit picture of printer dots: rows of bytes, bit 7 of a row's first
// byte the leftmost dot, 1 a printed (black) dot. Bits beyond the width stay
// 0, so rows can be combined byte by byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovek::vprinter {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Stride() const { return stride_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  bool Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return (bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
  }
  // Dots outside the picture are ignored.
  void Set(int x, int y, bool on = true) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t& b = bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x >> 3)];
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    b = on ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
  }
  uint8_t* Row(int y) { return bits_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Row(int y) const { return bits_.data() + static_cast<size_t>(y) * stride_; }

  // Grows or shrinks to `height` rows; new rows are blank.
  void SetHeight(int height);
  // Room for `height` rows without moving the rows already there.
  void Reserve(int height) { bits_.reserve(stride_ * static_cast<size_t>(std::max(height, 0))); }
  // Sets the byte of eight dots at (8 * column, y), clipped to the width.
  void SetByte(int column, int y, uint8_t dots);
  // Prints the dots of `src` at (dx, dy) over these (a logical or), clipped.
  void Or(const Bitmap& src, int dx, int dy);
  // Prints `src`'s rows [fromY, fromY + rows), its first `srcWidth` dots
  // (-1: all), at (dx, dy), clipped.
  void OrRows(const Bitmap& src, int fromY, int rows, int dx, int dy, int srcWidth = -1);
  void Fill(int x, int y, int w, int h, bool on = true);
  void Invert(int x, int y, int w, int h);
  void Clear();
  // True when no dot is printed in the rectangle.
  bool Blank(int x, int y, int w, int h) const;

  // Each dot made sx wide and sy high.
  Bitmap Scaled(int sx, int sy) const;
  // Turned 90 degrees clockwise / 180 degrees.
  Bitmap Rotated90() const;
  Bitmap Rotated180() const;

  bool operator==(const Bitmap& other) const = default;

 private:
  int width_ = 0, height_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> bits_;
};

}  // namespace tovek::vprinter
