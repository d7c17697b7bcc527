#pragma once
// libpng's error reporting for the programs that write PNG files: an error
// becomes a message and a long jump back to the writer's setjmp, so a writer
// keeps only plain data in that frame (nothing a jump would leave undestroyed).
// Link PNG::PNG.

#include <png.h>

#include <cstdio>

namespace tovek {

struct PngFailure {
  char message[256] = {};
};

inline void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}

// A write struct whose errors land in `failure`; nullptr, with the message,
// when libpng cannot start one.
inline png_structp StartPngWriter(PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  if (!png) std::snprintf(failure->message, sizeof failure->message, "cannot start the PNG writer");
  return png;
}

}  // namespace tovek
