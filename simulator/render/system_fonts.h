// The glyphs of the generic profile: characters by their code point, drawn
// from the fonts of Debian's packages through FreeType into the printer's
// character cells (Font A 12 x 24, Font B 9 x 17; double-width characters 24 x
// 24 and 18 x 17). The fonts are tried in order, the first that has the
// character draws it:
//   Terminus (fonts-terminus-otb), a bitmap font with a 12 x 24 strike and
//     an 8 x 16 one (the nearest to 9 x 17): Latin, Greek, Cyrillic, box
//     drawing and block elements;
//   DejaVu Sans Mono and DejaVu Sans (fonts-dejavu-core), outlines: Hebrew,
//     Arabic and the symbols Terminus lacks;
//   WenQuanYi Zen Hei (fonts-wqy-zenhei), outlines: Chinese, Japanese and
//     Korean, first for double-width characters; its full-width katakana,
//     every two columns made one, are the half-width katakana none has.
// Outlines are scaled to fill the cell and rendered to one bit without
// smoothing. A character none of them has gets nothing (the renderer draws a
// box and says so).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "simulator/render/bitmap.h"

namespace tovek::vprinter {

class SystemFonts {
 public:
  // Glyphs drawn are kept, up to this many.
  static constexpr size_t kCachedGlyphs = 8192;
  // The font files, in the order they are tried for single-width characters
  // (double-width ones try the CJK font first); a file that cannot be opened is
  // left out.
  explicit SystemFonts(std::vector<std::string> files = DebianFiles());
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // The packaged fonts above, at their Debian paths.
  static std::vector<std::string> DebianFiles();

  // The glyph of code point c in a cell `width` x `height`, or nothing when
  // no font has it. `wide`: a double-width character.
  std::optional<Bitmap> Glyph(char32_t c, int width, int height, bool wide);
  // The files that could not be opened, and why.
  const std::vector<std::string>& Missing() const { return missing_; }

 private:
  struct Face;
  std::optional<Bitmap> Draw(Face& face, char32_t c, int width, int height);

  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<std::string> missing_;
  void* library_ = nullptr;  // FT_Library
  std::map<std::tuple<char32_t, int, int, bool>, std::optional<Bitmap>> cache_;
};

// True for a code point that takes two cells (the East Asian wide and full-width ranges).
bool IsWideCharacter(char32_t c);

}  // namespace tovek::vprinter
