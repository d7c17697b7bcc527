// kestrova-fontgen: writes the shipped code page and compound-word font data
// into the folder "Codepage Table" of a seed folder, at build time.
//
//   kestrova-fontgen --out DIR [--bitmap-face FILE] [--cjk-face FILE]
//
// DIR receives the code page font files (*.CP) of the code pages in
// kCodePages, the code page table file Codepage, the model name file
// model_name, and the four compound font files ex_*.code. Glyphs come from
// the FreeType faces given (a bitmap face with 12 x 24 and 8 x 16 strikes for
// Font A and Font B, a scalable CJK face for the compound fonts and for the
// characters the bitmap face lacks); character codes come from glibc's iconv
// tables. docs/FONTS.md describes the formats.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escpos/font_layout.h"

namespace {

namespace fs = std::filesystem;
namespace font = escpos::font;

// A code page: its file name and the iconv table of its upper (or whole) range.
struct CodePage {
  const char* name;
  const char* iconvName;  // single-byte table; nullptr for katakana (ASCII + JIS X 0201 kana)
};

constexpr std::array<CodePage, 8> kCodePages = {{
    {"PC437", "CP437"},
    {"katakana", nullptr},
    {"PC850", "CP850"},
    {"PC860", "CP860"},
    {"PC863", "CP863"},
    {"PC865", "CP865"},
    {"PC858", "CP858"},
    {"WPC1252", "CP1252"},
}};

// The table the tool starts with: the printer's first six ESC t numbers.
constexpr std::array<const char*, 6> kTableRows = {"PC437", "katakana", "PC850", "PC860", "PC863", "PC865"};
constexpr char kModelName[] = "KX510";

struct CompoundFile {
  const char* name;
  int type;
  const char* iconvName;  // the double-byte encoding the positions are codes of
};

constexpr std::array<CompoundFile, 4> kCompoundFiles = {{
    {"ex_SimplifiedChinese.code", 1, "GB2312"},
    {"ex_TraditionalChinese.code", 2, "BIG5"},
    {"ex_JISx0208.code", 3, "SHIFT_JIS"},
    {"ex_Korean.code", 4, "EUC-KR"},
}};

int Fail(const std::string& why) {
  std::fprintf(stderr, "kestrova-fontgen: %s\n", why.c_str());
  return 1;
}

// One character of `encoding` (1 or 2 bytes) to its code point; nothing when
// the table has none.
class Decoder {
 public:
  explicit Decoder(const char* encoding) : cd_(iconv_open("UTF-32LE", encoding)) {}
  ~Decoder() {
    if (ok()) iconv_close(cd_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<char32_t> Decode(std::string_view bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::array<char, 16> in{};
    std::memcpy(in.data(), bytes.data(), bytes.size());
    std::array<char, 16> out{};
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = bytes.size(), outLeft = out.size();
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        out.size() - outLeft != 4) {
      return std::nullopt;
    }
    char32_t cp = 0;
    std::memcpy(&cp, out.data(), 4);
    return cp;
  }

 private:
  iconv_t cd_;
};

// The full-width katakana (or punctuation) of a half-width form U+FF61..U+FF9F.
char32_t FullWidthKana(char32_t cp) {
  static constexpr char16_t kFull[] = {
      0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
      0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
      0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
      0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
      0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
  static_assert(sizeof(kFull) / sizeof(kFull[0]) == 0xFF9F - 0xFF61 + 1);
  return cp >= 0xFF61 && cp <= 0xFF9F ? kFull[cp - 0xFF61] : cp;
}

// A 1-bit glyph of w x h dots.
struct Bitmap {
  int w, h;
  std::vector<uint8_t> dots;  // row major, 0 or 1
  Bitmap(int width, int height) : w(width), h(height), dots(static_cast<size_t>(width * height)) {}
  void Set(int x, int y) {
    if (x >= 0 && x < w && y >= 0 && y < h) dots[static_cast<size_t>(y * w + x)] = 1;
  }
  bool At(int x, int y) const { return dots[static_cast<size_t>(y * w + x)] != 0; }
};

class Faces {
 public:
  ~Faces() {
    if (bitmap_) FT_Done_Face(bitmap_);
    if (cjk_) FT_Done_Face(cjk_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool Open(const std::string& bitmapFace, const std::string& cjkFace, std::string* error) {
    if (FT_Init_FreeType(&lib_) != 0) return *error = "FreeType cannot start", false;
    if (FT_New_Face(lib_, bitmapFace.c_str(), 0, &bitmap_) != 0)
      return *error = "cannot open the bitmap face " + bitmapFace, false;
    if (FT_New_Face(lib_, cjkFace.c_str(), 0, &cjk_) != 0 || !FT_IS_SCALABLE(cjk_))
      return *error = "cannot open the scalable CJK face " + cjkFace, false;
    for (auto [w, h] : {std::pair{12, 24}, std::pair{8, 16}}) {
      bool found = false;
      for (int i = 0; i < bitmap_->num_fixed_sizes; ++i)
        found |= bitmap_->available_sizes[i].width == w && bitmap_->available_sizes[i].height == h;
      if (!found)
        return *error = bitmapFace + " has no " + std::to_string(w) + " x " + std::to_string(h) + " strike", false;
    }
    return true;
  }

  // Character cp in a cell of w x h dots: from the bitmap face's strike of
  // that size (strikeW x strikeH at the top of the cell), else drawn from the
  // CJK face; blank when neither has it.
  Bitmap CellGlyph(char32_t cp, int w, int h, int strikeW, int strikeH) {
    Bitmap out(w, h);
    if (FT_Get_Char_Index(bitmap_, cp) != 0) {
      for (int i = 0; i < bitmap_->num_fixed_sizes; ++i) {
        if (bitmap_->available_sizes[i].width == strikeW && bitmap_->available_sizes[i].height == strikeH) {
          FT_Select_Size(bitmap_, i);
          break;
        }
      }
      if (FT_Load_Char(bitmap_, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
        const int ascender = static_cast<int>(bitmap_->size->metrics.ascender >> 6);
        Blit(bitmap_->glyph, out, bitmap_->glyph->bitmap_left, ascender - bitmap_->glyph->bitmap_top);
        return out;
      }
    }
    // Half-width katakana: the CJK face has the full-width forms only; they
    // are drawn at half their width.
    const char32_t full = FullWidthKana(cp);
    const bool half = full != cp;
    if (FT_Get_Char_Index(cjk_, full) == 0) return out;
    Render(full, strikeH, out, strikeH * 7 / 8, true, half);
    return out;
  }

  // A 24 x 24 compound glyph drawn from the CJK face, its baseline at row 21.
  Bitmap CompoundGlyph(char32_t cp) {
    Bitmap out(font::kCompoundDots, font::kCompoundDots);
    if (FT_Get_Char_Index(cjk_, cp) != 0) Render(cp, font::kCompoundDots, out, 21, false, false);
    return out;
  }

 private:
  void Render(char32_t cp, int pixels, Bitmap& out, int baseline, bool centre, bool halfWidth) {
    FT_Set_Pixel_Sizes(cjk_, 0, static_cast<FT_UInt>(pixels));
    FT_Matrix squeeze{0x8000, 0, 0, 0x10000};  // x by 1/2 (16.16 fixed point)
    FT_Set_Transform(cjk_, halfWidth ? &squeeze : nullptr, nullptr);
    const bool loaded = FT_Load_Char(cjk_, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
    FT_Set_Transform(cjk_, nullptr, nullptr);
    if (!loaded) return;
    const FT_GlyphSlot g = cjk_->glyph;
    int left = g->bitmap_left;
    if (centre) left = (out.w - static_cast<int>(g->bitmap.width)) / 2;
    Blit(g, out, left, baseline - g->bitmap_top);
  }

  static void Blit(FT_GlyphSlot g, Bitmap& out, int left, int top) {
    const FT_Bitmap& b = g->bitmap;
    for (unsigned y = 0; y < b.rows; ++y) {
      const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      for (unsigned x = 0; x < b.width; ++x) {
        const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x / 8] & (0x80 >> (x % 8))) != 0 : row[x] >= 128;
        if (on) out.Set(left + static_cast<int>(x), top + static_cast<int>(y));
      }
    }
  }

  FT_Library lib_ = nullptr;
  FT_Face bitmap_ = nullptr;
  FT_Face cjk_ = nullptr;
};

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The code point of byte b in a code page (nothing: a blank glyph).
std::optional<char32_t> CodePoint(const CodePage& page, Decoder* table, Decoder& kana, uint8_t b) {
  std::optional<char32_t> cp;
  if (page.iconvName) {
    cp = table->Decode(std::string_view(reinterpret_cast<const char*>(&b), 1));
  } else if (b < 0x80) {
    cp = b;
  } else if (b >= 0xA1 && b <= 0xDF) {
    cp = kana.Decode(std::string_view(reinterpret_cast<const char*>(&b), 1));
  }
  if (cp && IsControl(*cp)) return std::nullopt;
  return cp;
}

void AppendHex(std::string& s, unsigned value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) s += kHex[(value >> (4 * i)) & 0xF];
}

bool WriteFile(const fs::path& path, std::string_view bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return *error = "cannot write " + path.string() + ": " + std::strerror(errno), false;
  return true;
}

// A code page font file: "[FONT A]", 6144 Font A items of 4 hexadecimal
// digits (24 a character, one line each), "[FONT B]", 4352 Font B items of 2
// digits (17 a character).
std::string CodePageFile(const CodePage& page, Faces& faces, Decoder* table, Decoder& kana) {
  std::string a = "[FONT A]\r\n", b = "[FONT B]\r\n";
  for (int c = 0; c < 256; ++c) {
    const auto cp = CodePoint(page, table, kana, static_cast<uint8_t>(c));
    const Bitmap ga = cp ? faces.CellGlyph(*cp, font::kFontAWidth, font::kFontAHeight, 12, 24)
                         : Bitmap(font::kFontAWidth, font::kFontAHeight);
    for (int y = 0; y < font::kFontAHeight; ++y) {
      unsigned row = 0;
      for (int x = 0; x < font::kFontAWidth; ++x)
        if (ga.At(x, y)) row |= 0x8000u >> x;
      if (y) a += ',';
      AppendHex(a, row, 4);
    }
    a += "\r\n";
    // Font B: the 8 x 16 strike in the top 16 rows of the 9 x 17 cell.
    const Bitmap gb = cp ? faces.CellGlyph(*cp, 8, font::kFontBHeight, 8, 16) : Bitmap(8, font::kFontBHeight);
    for (int y = 0; y < font::kFontBHeight; ++y) {
      unsigned row = 0;
      for (int x = 0; x < 8; ++x)
        if (gb.At(x, y)) row |= 0x80u >> x;
      if (y) b += ',';
      AppendHex(b, row, 2);
    }
    b += "\r\n";
  }
  return a + b;
}

std::string CompoundFontFile(const CompoundFile& file, Faces& faces, Decoder& codes) {
  const size_t count = font::CompoundGlyphCount(file.type);
  std::string out(count * font::kCompoundGlyphBytes, '\0');
  for (size_t position = 0; position < count; ++position) {
    const auto code = font::CompoundGlyphCode(file.type, position);
    if (!code) continue;
    const char bytes[2] = {static_cast<char>(code->first), static_cast<char>(code->second)};
    const auto cp = codes.Decode(std::string_view(bytes, 2));
    if (!cp) continue;
    const Bitmap g = faces.CompoundGlyph(*cp);
    char* glyph = out.data() + position * font::kCompoundGlyphBytes;
    for (int y = 0; y < font::kCompoundDots; ++y)
      for (int x = 0; x < font::kCompoundDots; ++x)
        if (g.At(x, y)) glyph[3 * y + x / 8] = static_cast<char>(glyph[3 * y + x / 8] | (0x80 >> (x % 8)));
  }
  return out;
}

int Run(int argc, char** argv) {
  std::string outDir;
  std::string bitmapFace = "/usr/share/fonts/opentype/terminus/terminus-bold.otb";
  std::string cjkFace = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--out") {
      outDir = argv[++i];
    } else if (i + 1 < argc && a == "--bitmap-face") {
      bitmapFace = argv[++i];
    } else if (i + 1 < argc && a == "--cjk-face") {
      cjkFace = argv[++i];
    } else {
      return Fail("usage: kestrova-fontgen --out DIR [--bitmap-face FILE] [--cjk-face FILE]");
    }
  }
  if (outDir.empty()) return Fail("--out DIR is required");
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) return Fail("cannot create " + outDir + ": " + ec.message());

  std::string error;
  Faces faces;
  if (!faces.Open(bitmapFace, cjkFace, &error)) return Fail(error);
  Decoder kana("SHIFT_JIS");
  if (!kana.ok()) return Fail("iconv has no SHIFT_JIS table");

  for (const CodePage& page : kCodePages) {
    std::optional<Decoder> table;
    if (page.iconvName) {
      table.emplace(page.iconvName);
      if (!table->ok()) return Fail(std::string("iconv has no ") + page.iconvName + " table");
    }
    const std::string file = CodePageFile(page, faces, table ? &*table : nullptr, kana);
    if (!WriteFile(fs::path(outDir) / (std::string(page.name) + ".CP"), file, &error)) return Fail(error);
  }

  std::string table;
  for (size_t r = 0; r < kTableRows.size(); ++r)
    table += "\"" + std::to_string(r) + "\",\"" + kTableRows[r] + "\"\r\n";
  if (!WriteFile(fs::path(outDir) / "Codepage", table, &error)) return Fail(error);
  if (!WriteFile(fs::path(outDir) / "model_name", std::string("\"") + kModelName + "\"\r\n", &error))
    return Fail(error);

  for (const CompoundFile& file : kCompoundFiles) {
    Decoder codes(file.iconvName);
    if (!codes.ok()) return Fail(std::string("iconv has no ") + file.iconvName + " table");
    if (!WriteFile(fs::path(outDir) / file.name, CompoundFontFile(file, faces, codes), &error)) return Fail(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
