// Writing PNG files: WriteGray1Png writes a 1-bit greyscale picture on every
// platform, through libpng on Linux (png_write_libpng.cpp), with a small
// encoder of its own on Windows, where Debian has no libpng
// (png_write_stored.cpp: the picture is stored without compression).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tovek {

// rows: packed 1-bit rows, leftmost pixel in bit 7, 0 black, 1 white.
// False with *why when the file cannot be written.
bool WriteGray1Png(std::FILE* f, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& rows,
                   std::string* why);

}  // namespace tovek
