// Pieces the font and firmware transfer tests share: the bytes a download
// entry puts on the wire and a firmware image of the right size.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "escpos/download.h"
#include "setup_tool/firmware/firmware_update.h"

namespace kestrova::test {

// FS, the function byte and the default programming key.
inline std::vector<uint8_t> EntryWire(uint8_t function) {
  std::vector<uint8_t> wire{0x1C, function};
  for (int i = 0; i < 10; ++i) wire.push_back(static_cast<uint8_t>(escpos::kDefaultProgrammingKey[i]));
  return wire;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A firmware image of exactly its size, no two neighbouring blocks alike.
inline std::vector<uint8_t> FirmwareImage(unsigned factor = 7) {
  std::vector<uint8_t> image(escpos::kFirmwareImageSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * factor + (i >> 11));
  return image;
}

}  // namespace kestrova::test
