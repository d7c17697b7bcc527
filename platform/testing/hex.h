// Bytes as the tests compare them: "1B 3D 01". Header only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::test {

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X", b);
    out += hex;
  }
  return out;
}

inline std::string Hex(std::string_view text) { return Hex(std::vector<uint8_t>(text.begin(), text.end())); }

}  // namespace tovek::test
