#include "simulator/render/font_memory.h"

#include "escpos/font_layout.h"
#include "platform/base/raw_file.h"
#include "simulator/commands/code_pages.h"

namespace tovek::vprinter {

namespace font = escpos::font;

const char* CompoundFontFileName(int type) {
  switch (type) {
    case 1: return "ex_SimplifiedChinese.code";
    case 2: return "ex_TraditionalChinese.code";
    case 3: return "ex_JISx0208.code";
    case 4: return "ex_Korean.code";
    default: return nullptr;
  }
}

std::span<const uint8_t> FontMemory::Image(const PrinterState& state) const {
  if (state.fontImage.size() == font::kImageSize) return state.fontImage;
  if (defaults_.fontImage.size() == font::kImageSize) return defaults_.fontImage;
  return {};
}

FontMemory::Page FontMemory::CodePageOf(std::span<const uint8_t> image, uint8_t n) const {
  Page page;
  if (auto found = FindCodePage(image, n)) {
    page.row = found->row;
    page.name = found->name;
    page.found = true;
  } else if (image.size() == font::kImageSize) {
    page.name = FindCodePage(image, image[font::kPositions]).value_or(CodePage{}).name;
  }
  page.charset = CharsetOfCodePage(page.name);
  return page;
}

Bitmap FontMemory::Glyph(std::span<const uint8_t> image, int fontB, int row, uint8_t c) {
  if (image.size() != font::kImageSize || row < 0 || row >= font::kCodePageRows) return {};
  if (fontB) {
    Bitmap glyph(font::kFontBWidth, font::kFontBHeight);
    const uint8_t* bits = image.data() + font::FontBOffset(row, c);
    for (int y = 0; y < font::kFontBHeight; ++y) glyph.SetByte(0, y, bits[y]);
    return glyph;
  }
  Bitmap glyph(font::kFontAWidth, font::kFontAHeight);
  const uint8_t* bits = image.data() + font::FontAOffset(row, c);
  // Row y: a 16-bit item stored low byte first, bit 15 the leftmost dot.
  for (int y = 0; y < font::kFontAHeight; ++y) {
    glyph.SetByte(0, y, bits[2 * y + 1]);
    glyph.SetByte(1, y, bits[2 * y]);
  }
  return glyph;
}

FontMemory::Compound FontMemory::CompoundFont(const PrinterState& state) {
  Compound c;
  if (!state.compoundFont.empty() && font::CompoundGlyphCount(state.compoundFontType) > 0) {
    c.type = state.compoundFontType;
    c.font = state.compoundFont;
    c.source = "downloaded";
    return c;
  }
  const int type = state.settingsRecord.size() > 8 ? state.settingsRecord[8] : 0;
  const char* name = CompoundFontFileName(type);
  if (!name) {
    c.missing = "no compound-word font downloaded, and the settings choose no double-byte character set";
    return c;
  }
  const std::string path = defaults_.compoundFolder + "/" + name;
  auto it = shipped_.find(type);
  if (it == shipped_.end()) {
    std::vector<uint8_t> bytes;
    if (!defaults_.compoundFolder.empty()) (void)tovek::ReadWholeFile(path, &bytes);
    it = shipped_.emplace(type, std::move(bytes)).first;
  }
  if (it->second.empty()) {
    c.missing = "no compound-word font downloaded, and " + path + " cannot be read";
    return c;
  }
  c.type = type;
  c.font = it->second;
  c.source = path;
  return c;
}

Bitmap FontMemory::CompoundGlyph(const Compound& c, uint8_t lead, uint8_t trail) {
  Bitmap glyph(font::kCompoundDots, font::kCompoundDots);
  const auto position = font::CompoundGlyphPosition(c.type, lead, trail);
  if (!position) return glyph;
  const size_t at = *position * font::kCompoundGlyphBytes;
  if (at + font::kCompoundGlyphBytes > c.font.size()) return glyph;
  const uint8_t* bits = c.font.data() + at;
  for (int y = 0; y < font::kCompoundDots; ++y) {
    for (int b = 0; b < 3; ++b) glyph.SetByte(b, y, bits[3 * y + b]);
  }
  return glyph;
}

}  // namespace tovek::vprinter
