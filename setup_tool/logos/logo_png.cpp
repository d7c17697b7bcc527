#include "setup_tool/logos/logo_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/png_write.h"
#include "platform/base/raw_file.h"

namespace kestrova {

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

tovek::Status WriteLogoPng(const std::filesystem::path& path, std::span<const uint8_t> raster, int32_t x, int32_t y) {
  auto fail = [&](std::string why) { return tovek::Error{path.string(), {}, std::move(why)}; };
  const std::vector<std::vector<bool>> dots = RasterDots(raster, x, y);
  if (dots.empty()) return fail("the logo has no dots to draw");
  const size_t width = dots[0].size();
  // Grey level 0 is black (a dot), 1 white; eight pixels a byte, leftmost in bit 7.
  std::vector<std::vector<uint8_t>> packed(dots.size(), std::vector<uint8_t>((width + 7) / 8, 0xFF));
  for (size_t r = 0; r < dots.size(); ++r) {
    for (size_t c = 0; c < width; ++c)
      if (dots[r][c]) packed[r][c / 8] = static_cast<uint8_t>(packed[r][c / 8] & ~(0x80 >> (c % 8)));
  }
  std::string why;
  tovek::RawFile f = tovek::OpenRawFile(path, "wb");
  if (!f) return fail(std::strerror(errno));
  const bool written = tovek::WriteGray1Png(f.get(), static_cast<uint32_t>(width),
                                            static_cast<uint32_t>(dots.size()), packed, &why);
  const bool closed = std::fclose(f.release()) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (written) return tovek::Error{path.string(), "cannot write", std::strerror(errno)};
    return fail(why);
  }
  return {};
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
  if (tovek::Status written = WriteLogoPng(png, std::span<const uint8_t>(buffers.raster.data(), n), g.x, g.y); !written)
    return Fail(ui, FailureKind::File, written.error().Text());
  if (shown) *shown = std::move(preview);
  return Done();
}

}  // namespace kestrova
