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

void Bitmap::OrRows(const Bitmap& src, int fromY, int rows, int dx, int dy, int srcWidth) {
  fromY = std::max(fromY, 0);
  rows = std::min(rows, src.height_ - fromY);
  // The part of the source that lands inside.
  const int visible = std::min({src.width_, width_ - dx, srcWidth < 0 ? src.width_ : srcWidth});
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
  // Byte i of a source row lands across bytes i and i + 1; the last of them
  // may lie outside the row (then its bits are beyond the width anyway).
  const bool spill = first + bytes < stride_;
  const int r0 = std::max(0, -dy), r1 = std::min(rows, height_ - dy);
  if (r0 >= r1) return;
  const uint8_t* s = src.Row(fromY + r0);
  uint8_t* d = Row(dy + r0) + first;
  if (bytes <= 3 && first + 4 <= stride_) {
    // A narrow source (a character): its row as one word, shifted into place.
    uint32_t mask = bytes > 1 ? 0xFFFFFFFFu << (32 - 8 * (bytes - 1)) : 0;  // the whole bytes
    mask |= uint32_t{lastMask} << (32 - 8 * bytes);                          // and the last one's dots
    for (int r = r0; r < r1; ++r, s += src.stride_, d += stride_) {
      uint32_t v = uint32_t{s[0]} << 24;
      if (bytes > 1) v |= uint32_t{s[1]} << 16;
      if (bytes > 2) v |= uint32_t{s[2]} << 8;
      v = (v & mask) >> shift;
      d[0] |= static_cast<uint8_t>(v >> 24);
      d[1] |= static_cast<uint8_t>(v >> 16);
      d[2] |= static_cast<uint8_t>(v >> 8);
      d[3] |= static_cast<uint8_t>(v);
    }
    return;
  }
  for (int r = r0; r < r1; ++r, s += src.stride_, d += stride_) {
    if (shift == 0) {
      for (size_t i = 0; i + 1 < bytes; ++i) d[i] |= s[i];
      d[bytes - 1] |= static_cast<uint8_t>(s[bytes - 1] & lastMask);
      continue;
    }
    for (size_t i = 0; i < bytes; ++i) {
      const unsigned v = i + 1 == bytes ? s[i] & lastMask : s[i];
      d[i] |= static_cast<uint8_t>(v >> shift);
      if (i + 1 < bytes || spill) d[i + 1] |= static_cast<uint8_t>(v << (8 - shift));
    }
  }
}

namespace {

// Applies op(byte, mask) to the bits [x0, x1) of a row, a byte at a time.
template <typename Op>
void ForBits(uint8_t* row, int x0, int x1, Op op) {
  if (x0 >= x1) return;
  const int first = x0 >> 3, last = (x1 - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFFu >> (x0 & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF00u >> (((x1 - 1) & 7) + 1));
  if (first == last) {
    op(row[first], static_cast<uint8_t>(head & tail));
    return;
  }
  op(row[first], head);
  for (int i = first + 1; i < last; ++i) op(row[i], uint8_t{0xFF});
  op(row[last], tail);
}

}  // namespace

void Bitmap::Fill(int x, int y, int w, int h, bool on) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  for (int r = y0; r < y1; ++r) {
    ForBits(Row(r), x0, x1, [on](uint8_t& b, uint8_t mask) { b = on ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask); });
  }
}

void Bitmap::Invert(int x, int y, int w, int h) {
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  for (int r = y0; r < y1; ++r) {
    ForBits(Row(r), x0, x1, [](uint8_t& b, uint8_t mask) { b = static_cast<uint8_t>(b ^ mask); });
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
