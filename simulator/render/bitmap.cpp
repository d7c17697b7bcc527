#include "simulator/render/bitmap.h"

#include <algorithm>

namespace tovek::vprinter {

Bitmap::Bitmap(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      stride_((static_cast<size_t>(width_) + 7) / 8),
      bits_(stride_ * static_cast<size_t>(height_), 0) {}

void Bitmap::SetHeight(int height) {
  height_ = std::max(height, 0);
  bits_.resize(stride_ * static_cast<size_t>(height_), 0);
}

void Bitmap::SetByte(int column, int y, uint8_t dots) {
  if (y < 0 || y >= height_ || column < 0 || static_cast<size_t>(column) >= stride_) return;
  const int rest = width_ - 8 * column;
  if (rest < 8) dots = static_cast<uint8_t>(dots & (0xFF00u >> rest));
  bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(column)] = dots;
}

void Bitmap::Or(const Bitmap& src, int dx, int dy) { OrRows(src, 0, src.height_, dx, dy); }

void Bitmap::OrRows(const Bitmap& src, int fromY, int rows, int dx, int dy) {
  fromY = std::max(fromY, 0);
  rows = std::min(rows, src.height_ - fromY);
  // The part of the source that lands inside.
  const int visible = std::min(src.width_, width_ - dx);
  if (rows <= 0 || visible <= 0) return;
  if (dx < 0) {
    for (int r = 0; r < rows; ++r) {
      for (int x = -dx; x < visible; ++x) {
        if (src.Get(x, fromY + r)) Set(dx + x, dy + r);
      }
    }
    return;
  }
  const size_t bytes = (static_cast<size_t>(visible) + 7) / 8;
  const uint8_t lastMask = static_cast<uint8_t>(visible % 8 ? 0xFF00u >> (visible % 8) : 0xFF);
  const int shift = dx & 7;
  const size_t first = static_cast<size_t>(dx >> 3);
  for (int r = 0; r < rows; ++r) {
    const int y = dy + r;
    if (y < 0 || y >= height_) continue;
    const uint8_t* s = src.Row(fromY + r);
    uint8_t* d = Row(y);
    for (size_t i = 0; i < bytes; ++i) {
      uint8_t v = s[i];
      if (i + 1 == bytes) v &= lastMask;
      if (!v) continue;
      d[first + i] |= static_cast<uint8_t>(v >> shift);
      if (shift && first + i + 1 < stride_) d[first + i + 1] |= static_cast<uint8_t>(v << (8 - shift));
    }
  }
}

void Bitmap::Fill(int x, int y, int w, int h, bool on) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  for (int r = y0; r < y1; ++r) {
    for (int c = x0; c < x1; ++c) Set(c, r, on);
  }
}

void Bitmap::Invert(int x, int y, int w, int h) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  for (int r = y0; r < y1; ++r) {
    for (int c = x0; c < x1; ++c) Set(c, r, !Get(c, r));
  }
}

void Bitmap::Clear() { std::fill(bits_.begin(), bits_.end(), 0); }

bool Bitmap::Blank(int x, int y, int w, int h) const {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  for (int r = y0; r < y1; ++r) {
    for (int c = x0; c < x1; ++c) {
      if (Get(c, r)) return false;
    }
  }
  return true;
}

Bitmap Bitmap::Scaled(int sx, int sy) const {
  sx = std::max(sx, 1);
  sy = std::max(sy, 1);
  if (sx == 1 && sy == 1) return *this;
  Bitmap out(width_ * sx, height_ * sy);
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = out.Row(y * sy);
    for (int x = 0; x < width_; ++x) {
      if (!Get(x, y)) continue;
      for (int k = 0; k < sx; ++k) {
        const int ox = x * sx + k;
        row[ox >> 3] = static_cast<uint8_t>(row[ox >> 3] | (0x80u >> (ox & 7)));
      }
    }
    for (int k = 1; k < sy; ++k) std::copy(row, row + out.stride_, out.Row(y * sy + k));
  }
  return out;
}

Bitmap Bitmap::Rotated90() const {
  Bitmap out(height_, width_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (Get(x, y)) out.Set(height_ - 1 - y, x);
    }
  }
  return out;
}

Bitmap Bitmap::Rotated180() const {
  Bitmap out(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (Get(x, y)) out.Set(width_ - 1 - x, height_ - 1 - y);
    }
  }
  return out;
}

}  // namespace tovek::vprinter
