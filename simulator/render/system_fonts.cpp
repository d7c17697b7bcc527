#include "simulator/render/system_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace tovek::vprinter {

struct SystemFonts::Face {
  FT_Face face = nullptr;
  bool scalable = false;
  bool cjk = false;  // has the ideographs
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

namespace {

FT_Library Library(void* p) { return static_cast<FT_Library>(p); }

// The glyph FreeType rendered, into the cell with its origin at (originX, baseline).
void Copy(const FT_GlyphSlot slot, Bitmap& cell, int originX, int baseline) {
  const FT_Bitmap& b = slot->bitmap;
  for (unsigned y = 0; y < b.rows; ++y) {
    const unsigned char* row = b.buffer + static_cast<long>(y) * b.pitch;
    for (unsigned x = 0; x < b.width; ++x) {
      const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
      if (on) cell.Set(originX + slot->bitmap_left + static_cast<int>(x), baseline - slot->bitmap_top + static_cast<int>(y));
    }
  }
}

// The full-width katakana and punctuation of the half-width forms U+FF61..U+FF9F.
constexpr char16_t kFullWidth[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// Every two columns made one: a full-width glyph as a half-width one.
Bitmap Halved(const Bitmap& wide, int width) {
  Bitmap out(width, wide.Height());
  for (int y = 0; y < wide.Height(); ++y) {
    for (int x = 0; x < width; ++x) out.Set(x, y, wide.Get(2 * x, y) || wide.Get(2 * x + 1, y));
  }
  return out;
}

}  // namespace

SystemFonts::SystemFonts(std::vector<std::string> files) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    missing_.push_back("FreeType cannot start");
    return;
  }
  library_ = library;
  for (const std::string& path : files) {
    auto face = std::make_unique<Face>();
    if (FT_New_Face(library, path.c_str(), 0, &face->face) != 0) {
      missing_.push_back(path + " cannot be opened");
      continue;
    }
    face->scalable = FT_IS_SCALABLE(face->face);
    face->cjk = FT_Get_Char_Index(face->face, 0x4E00) != 0;
    faces_.push_back(std::move(face));
  }
}

SystemFonts::~SystemFonts() {
  faces_.clear();
  if (library_) FT_Done_FreeType(Library(library_));
}

std::vector<std::string> SystemFonts::DebianFiles() {
  return {"/usr/share/fonts/opentype/terminus/terminus-normal.otb",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
          "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"};
}

std::optional<Bitmap> SystemFonts::Glyph(char32_t c, int width, int height, bool wide) {
  const auto key = std::make_tuple(c, width, height, wide);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (cache_.size() >= kCachedGlyphs) cache_.clear();  // random text cannot make it grow without bound
  std::optional<Bitmap> glyph;
  // Double-width characters from the CJK font first, single ones from it last.
  for (const bool cjk : {wide, !wide}) {
    for (auto& face : faces_) {
      if (glyph) break;
      if (face->cjk == cjk) glyph = Draw(*face, c, width, height);
    }
  }
  // Half-width katakana, which none of the fonts has: the full-width ones, squeezed.
  if (!glyph && !wide && c >= 0xFF61 && c <= 0xFF9F) {
    if (const auto full = Glyph(kFullWidth[c - 0xFF61], 2 * width, height, true)) glyph = Halved(*full, width);
  }
  return cache_.emplace(key, std::move(glyph)).first->second;
}

std::optional<Bitmap> SystemFonts::Draw(Face& f, char32_t c, int width, int height) {
  FT_Face face = f.face;
  const FT_UInt index = FT_Get_Char_Index(face, c);
  if (index == 0 || width <= 0 || height <= 0) return std::nullopt;
  Bitmap cell(width, height);
  if (!f.scalable) {
    // The tallest strike that fits the cell, bottom-aligned and centred in it.
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      const FT_Bitmap_Size& s = face->available_sizes[i];
      if (s.width <= width && s.height <= height && (best < 0 || s.height > face->available_sizes[best].height)) best = i;
    }
    if (best < 0 || FT_Select_Size(face, best) != 0) return std::nullopt;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return std::nullopt;
    const FT_Bitmap_Size& s = face->available_sizes[best];
    const int top = height - s.height;
    Copy(face->glyph, cell, (width - s.width) / 2, top + static_cast<int>(face->size->metrics.ascender >> 6));
    return cell;
  }
  // An outline: as large as its advance fits the width and the font's height the cell's.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) return std::nullopt;
  const long advance = std::max<long>(face->glyph->advance.x, face->units_per_EM / 2);
  const long fontHeight = std::max<long>(face->ascender - face->descender, 1);
  const long em = std::max<long>(std::min(width * long{face->units_per_EM} / advance,
                                          height * long{face->units_per_EM} / fontHeight), 1);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) return std::nullopt;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  const int ascender = static_cast<int>(face->ascender * em / face->units_per_EM);
  const int descender = static_cast<int>(-face->descender * em / face->units_per_EM);
  const int advancePx = static_cast<int>(face->glyph->advance.x >> 6);
  const int baseline = (height - ascender - descender) / 2 + ascender;
  Copy(face->glyph, cell, (width - advancePx) / 2, baseline);
  return cell;
}

bool IsWideCharacter(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
  return std::any_of(std::begin(kWide), std::end(kWide), [c](const auto& r) { return c >= r.first && c <= r.second; });
}

}  // namespace tovek::vprinter
