// libpng's error reporting for the Linux programs that write PNG files with
// libpng directly (the renderer of the virtual printer): an error becomes a
// message and a long jump back to the writer's setjmp, so a writer keeps
// only plain data in that frame (nothing a jump would leave undestroyed).
#pragma once

#include <png.h>

namespace tovek {

struct PngFailure {
  char message[256] = {};
};

// A write struct whose errors land in `failure`; nullptr, with the message,
// when libpng cannot start one.
png_structp StartPngWriter(PngFailure* failure);

}  // namespace tovek
