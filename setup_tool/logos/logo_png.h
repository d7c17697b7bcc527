// A logo as the printer prints it, written as a PNG picture: one pixel per
// dot, black where a dot prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "setup_tool/logos/logo_library.h"

namespace kestrova {

// The dot rows of a logo raster (8 * x columns of y bytes, top dot in bit 7):
// 8 * y rows of 8 * x dots, true where a dot prints.
std::vector<std::vector<bool>> RasterDots(std::span<const uint8_t> raster, int32_t x, int32_t y);

// Writes the raster as a 1-bit greyscale PNG of 8 * x by 8 * y pixels. A
// failure names the file; a partly written file is removed.
tovek::Status WriteLogoPng(const std::filesystem::path& path, std::span<const uint8_t> raster, int32_t x, int32_t y);

// The logo numbered `number` in the logo list file (the last one when there
// are fewer), converted as a download converts it and written to png; what
// was previewed goes to *shown. A missing record (File), a listed file gone,
// changed or not convertible (File) and a PNG that cannot be written (File)
// show their message.
JobResult WritePrintedPreview(LogoLibrary& library, int number, const std::filesystem::path& png, JobUi& ui,
                              LogoPreview* shown = nullptr);

}  // namespace kestrova
