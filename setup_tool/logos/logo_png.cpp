#include "setup_tool/logos/logo_png.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/base/png_write.h"

namespace kestrova {
namespace {

using tovek::PngFailure;

// Writes packed rows; only plain data lives in this frame, so the long jump
// of a libpng error leaves nothing to destroy.
bool WriteRows(std::FILE* f, png_uint_32 width, png_uint_32 height, png_bytep* rows, PngFailure* failure) {
  png_structp png = tovek::StartPngWriter(failure);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (!failure->message[0]) std::snprintf(failure->message, sizeof failure->message, "cannot write the PNG");
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::vector<bool>> RasterDots(std::span<const uint8_t> raster, int32_t x, int32_t y) {
  if (x <= 0 || y <= 0) return {};
  const size_t columns = size_t{8} * static_cast<size_t>(x);
  const size_t bands = static_cast<size_t>(y);
  std::vector<std::vector<bool>> dots(bands * 8, std::vector<bool>(columns));
  for (size_t X = 0; X < columns; ++X) {
    for (size_t k = 0; k < bands; ++k) {
      const size_t at = X * bands + k;
      const uint8_t byte = at < raster.size() ? raster[at] : 0;
      for (size_t b = 0; b < 8; ++b) dots[k * 8 + b][X] = (byte & (0x80 >> b)) != 0;
    }
  }
  return dots;
}

bool WriteLogoPng(const std::filesystem::path& path, std::span<const uint8_t> raster, int32_t x, int32_t y,
                  std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    return false;
  };
  const std::vector<std::vector<bool>> dots = RasterDots(raster, x, y);
  if (dots.empty()) return fail("the logo has no dots to draw");
  const size_t width = dots[0].size();
  // Grey level 0 is black (a dot), 1 white; eight pixels a byte, leftmost in bit 7.
  std::vector<std::vector<png_byte>> packed(dots.size(), std::vector<png_byte>((width + 7) / 8, 0xFF));
  std::vector<png_bytep> rows(dots.size());
  for (size_t r = 0; r < dots.size(); ++r) {
    for (size_t c = 0; c < width; ++c)
      if (dots[r][c]) packed[r][c / 8] = static_cast<png_byte>(packed[r][c / 8] & ~(0x80 >> (c % 8)));
    rows[r] = packed[r].data();
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail(std::strerror(errno));
  PngFailure failure;
  const bool written = WriteRows(f, static_cast<png_uint_32>(width), static_cast<png_uint_32>(dots.size()),
                                 rows.data(), &failure);
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return fail(written ? std::string("cannot write: ") + std::strerror(errno) : std::string(failure.message));
  }
  return true;
}

JobResult WritePrintedPreview(LogoLibrary& library, int number, const std::filesystem::path& png, JobUi& ui,
                              LogoPreview* shown) {
  LogoPreview preview = PreviewLogo(library, number);
  if (!preview.found) return Fail(ui, FailureKind::File, "The logo list holds no logo to preview.");
  if (preview.file.state != ListedFileState::Ok) return Fail(ui, FailureKind::File, preview.file.problem);
  // PreviewLogo left the file's bytes in the BMP buffer.
  const BmpValues& v = preview.file.values;
  const LogoGeometry g = GeometryOf(v);
  LogoBuffers& buffers = library.Buffers();
  const size_t n = ConvertLogo(buffers, v, g);
  std::string error;
  if (!WriteLogoPng(png, std::span<const uint8_t>(buffers.raster.data(), n), g.x, g.y, &error))
    return Fail(ui, FailureKind::File, error);
  if (shown) *shown = std::move(preview);
  return Done();
}

}  // namespace kestrova
