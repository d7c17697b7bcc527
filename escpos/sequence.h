#pragma once
// The bytes of one printer command (or of a few in a row), held in place so
// that a builder can make them at compile time and a table row can keep them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string_view>

namespace escpos {

class Sequence {
 public:
  // Enough for the longest command kept whole (the command table's sample of
  // FS 2, a 24 x 24 character definition, is 76 bytes); longer data (images,
  // barcode data) follows a command's head on its own.
  static constexpr size_t kCapacity = 80;

  constexpr Sequence() = default;
  constexpr Sequence(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) Append(b);
  }
  // The bytes of a text, as they are ("\x1D" "V\x07").
  constexpr Sequence(std::string_view text) { Append(text); }

  constexpr Sequence& Append(uint8_t b) {
    // Beyond the capacity is a fault of the builder's caller: at compile time
    // it does not compile, at run time it throws instead of overrunning.
    if (size_ == kCapacity) throw std::length_error("escpos::Sequence: more than 80 bytes");
    bytes_[size_++] = b;
    return *this;
  }
  constexpr Sequence& Append(std::string_view text) {
    for (char c : text) Append(static_cast<uint8_t>(c));
    return *this;
  }
  constexpr Sequence& Append(const Sequence& other) {
    for (uint8_t b : other) Append(b);
    return *this;
  }
  // A 16-bit number as ESC/POS sends it: low byte first.
  constexpr Sequence& AppendU16(uint16_t value) {
    Append(static_cast<uint8_t>(value & 0xFF));
    return Append(static_cast<uint8_t>(value >> 8));
  }

  constexpr Sequence& operator+=(const Sequence& other) { return Append(other); }
  friend constexpr Sequence operator+(Sequence a, const Sequence& b) { return a.Append(b); }

  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const uint8_t* data() const { return bytes_.data(); }
  constexpr const uint8_t* begin() const { return bytes_.data(); }
  constexpr const uint8_t* end() const { return bytes_.data() + size_; }
  constexpr uint8_t operator[](size_t i) const { return bytes_[i]; }
  constexpr std::span<const uint8_t> Bytes() const { return {bytes_.data(), size_}; }

  constexpr bool operator==(const Sequence& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t size_ = 0;
};

}  // namespace escpos
