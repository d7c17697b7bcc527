// Fuzzes the logo BMP checks and the raster conversion: any file is either
// refused by the add checks or converted without reading or writing outside
// the logo buffers, and a convertible one gives exactly 8 * x * y raster
// bytes with dots only inside its width and height.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "setup_tool/logos/logo_raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kestrova::LogoBuffers buffers;
  using namespace kestrova;
  std::fill(buffers.bmp.begin(), buffers.bmp.end(), uint8_t{0});
  const size_t n = std::min(size, buffers.bmp.size());
  if (n) std::memcpy(buffers.bmp.data(), data, n);
  BmpValues v;
  if (CheckLogoBmp(buffers.bmp, size, &v) != BmpCheck::Ok) return 0;
  const LogoGeometry g = GeometryOf(v);
  const bool convertible = RasterProblem(v, size).empty();
  // The passes must stay inside their buffers also for values the checks
  // would refuse.
  const size_t length = ConvertLogo(buffers, v, g);
  if (length > buffers.raster.size()) std::abort();
  if (!convertible) return 0;
  if (static_cast<int64_t>(length) != g.RasterLength()) std::abort();
  for (int64_t X = 0; X < int64_t{8} * g.x; ++X) {
    for (int32_t k = 0; k < g.y; ++k) {
      const uint8_t byte = buffers.raster[static_cast<size_t>(X * g.y + k)];
      for (int b = 0; b < 8; ++b) {
        const bool dot = (byte & (0x80 >> b)) != 0;
        if (dot && (X >= v.width || 8 * int64_t{k} + b >= v.height)) std::abort();
      }
    }
  }
  return 0;
}
