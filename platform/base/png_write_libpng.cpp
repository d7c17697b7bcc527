// PNG files through libpng.
#include <csetjmp>
#include <cstdio>

#include "platform/base/png_libpng.h"
#include "platform/base/png_write.h"

namespace tovek {
namespace {

void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the long jump of a libpng error
// leaves nothing to destroy.
bool WriteGray1Rows(std::FILE* f, png_uint_32 width, png_uint_32 height, png_bytep* rows, PngFailure* failure) {
  png_structp png = StartPngWriter(failure);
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

png_structp StartPngWriter(PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  if (!png) std::snprintf(failure->message, sizeof failure->message, "cannot start the PNG writer");
  return png;
}

bool WriteGray1Png(std::FILE* f, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& rows,
                   std::string* why) {
  std::vector<std::vector<uint8_t>> copy = rows;
  std::vector<png_bytep> pointers(copy.size());
  for (size_t r = 0; r < copy.size(); ++r) pointers[r] = copy[r].data();
  PngFailure failure;
  if (WriteGray1Rows(f, width, height, pointers.data(), &failure)) return true;
  if (why) *why = failure.message;
  return false;
}

}  // namespace tovek
