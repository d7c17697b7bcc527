// A logo as the printer prints it, written as a PNG picture: one pixel per
// dot, black where a dot prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

// The dot rows of a logo raster (8 * x columns of y bytes, top dot in bit 7):
// 8 * y rows of 8 * x dots, true where a dot prints.
std::vector<std::vector<bool>> RasterDots(std::span<const uint8_t> raster, int32_t x, int32_t y);

// Writes the raster as a 1-bit greyscale PNG of 8 * x by 8 * y pixels. False
// with "path: reason" in *error; a partly written file is removed.
bool WriteLogoPng(const std::filesystem::path& path, std::span<const uint8_t> raster, int32_t x, int32_t y,
                  std::string* error);

}  // namespace kestrova
