// Writes the sample logos into a folder of the seed data:
//
//   make_sample_logos OUTDIR FONT.otb
//
// Each is a monochrome BMP (1 bit per pixel, bottom-up rows, black = colour 0)
// drawn with the glyphs of a bitmap font in the style of the test receipts'
// headings (see sample_logo_table.h for the files and their sizes).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "setup_tool/logos/sample_logo_table.h"

namespace {

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), black_(size_t(width) * height) {}

  void Set(int x, int y) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) black_[size_t(y) * width_ + x] = true;
  }
  void Box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y);
  }
  bool At(int x, int y) const { return black_[size_t(y) * width_ + x]; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The BMP file: 14-byte file header, 40-byte info header, two palette
  // entries (0 black, 1 white), rows bottom-up padded to 4 bytes.
  std::vector<uint8_t> Bmp() const {
    const int stride = (width_ + 31) / 32 * 4;
    const uint32_t offBits = 14 + 40 + 8;
    const uint32_t size = offBits + uint32_t(stride) * height_;
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out.push_back('B'), out.push_back('M');
    u32(size), u32(0), u32(offBits);
    u32(40), u32(uint32_t(width_)), u32(uint32_t(height_)), u16(1), u16(1), u32(0);
    u32(uint32_t(stride) * height_), u32(8000), u32(8000), u32(2), u32(2);  // 8000 px/m: 203 dpi, 8 dots/mm
    u32(0x00000000), u32(0x00FFFFFF);
    for (int y = height_ - 1; y >= 0; --y) {
      std::vector<uint8_t> row(size_t(stride), 0);
      for (int x = 0; x < width_; ++x)
        if (!At(x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }

 private:
  int width_, height_;
  std::vector<bool> black_;
};

class Font {
 public:
  explicit Font(const std::string& file) {
    ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, file.c_str(), 0, &face_) == 0;
  }
  ~Font() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool Ok() const { return ok_; }

  // Selects the bitmap strike of this pixel height.
  bool Use(int pixels) {
    for (int i = 0; i < face_->num_fixed_sizes; ++i)
      if (face_->available_sizes[i].height == pixels) return FT_Select_Size(face_, i) == 0;
    return false;
  }

  int TextWidth(const std::string& text, int scale) {
    int width = 0;
    for (unsigned char c : text)
      if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) == 0) width += int(face_->glyph->advance.x >> 6) * scale;
    return width;
  }

  // Draws the text with its top-left at (x, top), every font pixel scale x scale.
  void Draw(Canvas& canvas, const std::string& text, int x, int top, int scale) {
    const int ascender = int(face_->size->metrics.ascender >> 6);
    for (unsigned char c : text) {
      if (FT_Load_Char(face_, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      const FT_Bitmap& b = g->bitmap;
      for (unsigned row = 0; row < b.rows; ++row) {
        for (unsigned col = 0; col < b.width; ++col) {
          const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO
                              ? (b.buffer[row * b.pitch + col / 8] & (0x80 >> (col % 8))) != 0
                              : b.buffer[row * b.pitch + col] > 127;
          if (!on) continue;
          const int px = x + (g->bitmap_left + int(col)) * scale;
          const int py = top + (ascender - g->bitmap_top + int(row)) * scale;
          canvas.Box(px, py, px + scale, py + scale);
        }
      }
      x += int(g->advance.x >> 6) * scale;
    }
  }

  void Centred(Canvas& canvas, const std::string& text, int top, int scale) {
    Draw(canvas, text, (canvas.Width() - TextWidth(text, scale)) / 2, top, scale);
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

// Receipt 1's heading: the shop name at double width and height, a rule, the street.
Canvas CornerGrocery(Font& font) {
  Canvas c(384, 96);
  font.Use(24);
  font.Centred(c, "CORNER GROCERY", 2, 2);
  c.Box(16, 58, 368, 60);
  font.Use(20);
  font.Centred(c, "12 Market Street", 68, 1);
  return c;
}

// Receipt 2's heading over two waves.
Canvas BlueHarbour(Font& font) {
  Canvas c(200, 80);
  font.Use(32);
  font.Centred(c, "BLUE HARBOUR", 2, 1);
  for (int wave = 0; wave < 2; ++wave) {
    for (int x = 0; x < c.Width(); ++x) {
      const double y = 52 + wave * 14 + 4 * std::sin((x + wave * 12) * 2 * M_PI / 48);
      c.Box(x, int(std::lround(y)), x + 1, int(std::lround(y)) + 3);
    }
  }
  return c;
}

// A K in a ring.
Canvas KestrovaMark(Font& font) {
  Canvas c(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double r = std::hypot(x - 31.5, y - 31.5);
      if (r >= 26 && r <= 31) c.Set(x, y);
    }
  }
  font.Use(32);
  font.Centred(c, "K", 16, 1);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample_logos OUTDIR FONT.otb\n");
    return 2;
  }
  Font font(argv[2]);
  if (!font.Ok() || !font.Use(24) || !font.Use(20) || !font.Use(32)) {
    std::fprintf(stderr, "make_sample_logos: %s: not a bitmap font with strikes of 20, 24 and 32 pixels\n", argv[2]);
    return 1;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  Canvas (*const draw[])(Font&) = {CornerGrocery, BlueHarbour, KestrovaMark};
  for (size_t i = 0; i < kestrova::kSampleLogos.size(); ++i) {
    const kestrova::SampleLogo& logo = kestrova::kSampleLogos[i];
    const Canvas canvas = draw[i](font);
    if (canvas.Width() != logo.width || canvas.Height() != logo.height) {
      std::fprintf(stderr, "make_sample_logos: %s is drawn %dx%d, listed %dx%d\n", logo.file, canvas.Width(),
                   canvas.Height(), logo.width, logo.height);
      return 1;
    }
    const std::vector<uint8_t> bmp = canvas.Bmp();
    const std::filesystem::path file = out / logo.file;
    const std::filesystem::path temp = out / (std::string(".") + logo.file + ".tmp");
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    const bool written = f && std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    if (f && std::fclose(f) != 0) return 1;
    if (!written) {
      std::fprintf(stderr, "make_sample_logos: cannot write %s\n", temp.c_str());
      return 1;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::fprintf(stderr, "make_sample_logos: %s: %s\n", file.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}
