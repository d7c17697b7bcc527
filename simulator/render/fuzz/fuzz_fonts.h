// The fonts the fuzz targets print with: the default font image and compound
// font folder, loaded once for the whole run.
#pragma once

#include "simulator/render/font_memory.h"
#include "simulator/render/render_setup.h"

namespace tovek::vprinter {

inline const FontDefaults& FuzzFonts() {
  static const FontDefaults fonts = [] {
    FontDefaults f;
    (void)LoadFontImage(DefaultFontImagePath(), &f.fontImage);
    f.compoundFolder = DefaultCompoundFontFolder();
    return f;
  }();
  return fonts;
}

}  // namespace tovek::vprinter
