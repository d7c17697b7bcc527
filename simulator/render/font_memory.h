// The fonts the printer draws text with: Font A and Font B of the code page
// that ESC t selects, from the 64 KB font data image the printer holds (the
// one downloaded with FS C7, else the default image it was made with), and
// the 24 x 24 double-byte glyphs of the compound-word font (the one
// downloaded with FS C9, else the shipped file of the character set the
// settings record chooses). Layout: escpos/font_layout.h.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "simulator/printer_state.h"
#include "simulator/render/bitmap.h"

namespace tovek::vprinter {

// What a printer holds before any download.
struct FontDefaults {
  std::vector<uint8_t> fontImage;  // a whole font data image, or empty
  std::string compoundFolder;      // the folder of the shipped ex_*.code files, or empty
};

// The shipped compound-word font file of a font type (1..4), or nullptr.
const char* CompoundFontFileName(int type);

class FontMemory {
 public:
  explicit FontMemory(FontDefaults defaults) : defaults_(std::move(defaults)) {}

  // The font data image in use (empty when there is none).
  std::span<const uint8_t> Image(const PrinterState& state) const;

  struct Page {
    int row = 0;
    std::string name;     // "PC437"
    std::string charset;  // its iconv name, empty when unknown
    bool found = false;   // false: no row has the position, row 0 stands in
  };
  // The code page ESC t n selects.
  Page CodePageOf(std::span<const uint8_t> image, uint8_t n) const;

  // Character c of Font A (font 0, 12 x 24) or Font B (font 1, 9 x 17) of
  // the image row; an empty bitmap without an image.
  static Bitmap Glyph(std::span<const uint8_t> image, int font, int row, uint8_t c);

  struct Compound {
    int type = 0;                       // 1..4, 0: none
    std::span<const uint8_t> font;      // 72 bytes a glyph
    std::string source;                 // "downloaded", or the shipped file's path
    std::string missing;                // without a font (type 0): why there is none
  };
  // The compound-word font in use; a shipped file is read once and kept.
  Compound CompoundFont(const PrinterState& state);
  // The glyph of a double-byte code: 24 x 24, blank for a code without one.
  static Bitmap CompoundGlyph(const Compound& font, uint8_t lead, uint8_t trail);

 private:
  FontDefaults defaults_;
  std::map<int, std::vector<uint8_t>> shipped_;  // by type, once read
};

}  // namespace tovek::vprinter
