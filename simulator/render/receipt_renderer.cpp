#include "simulator/render/receipt_renderer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <tuple>
#include <unordered_map>

#include "escpos/font_layout.h"
#include "simulator/commands/code_pages.h"
#include "simulator/commands/page_context.h"
#include "simulator/render/page_layout.h"
#include "simulator/render/receipt_png.h"
#include "simulator/render/system_fonts.h"
#include "simulator/symbols/symbols.h"

namespace tovek::vprinter {

namespace font = escpos::font;

PaperSize PaperOfWidth(int mm) { return mm == 58 ? PaperSize{58 * kDotsPerMm, 384} : PaperSize{80 * kDotsPerMm, 576}; }

PaperSize PaperOfRecord(const std::vector<uint8_t>& record) {
  return record.size() > 1 && record[1] == 0 ? PaperOfWidth(58) : PaperOfWidth(80);
}

// --- sinks ---

PngFolderSink::PngFolderSink(std::string folder, WriteBound bound) : folder_(std::move(folder)), bound_(bound) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    int n = 0;
    if (std::sscanf(name.c_str(), "receipt-%d.png", &n) == 1 && n >= next_) next_ = n + 1;
  }
}

std::string PngFolderSink::Take(Receipt receipt) {
  if (!full_.empty()) return "receipt not written: " + full_;
  auto reached = [&](std::string why) {
    full_ = std::move(why);
    return "receipt not written: " + full_ + "; no more receipts are written in this run";
  };
  if (written_.size() >= bound_.receipts) {
    return reached("the bound of " + std::to_string(bound_.receipts) + (bound_.receipts == 1 ? " receipt" : " receipts") +
                   " a run is reached");
  }
  char name[32];
  std::snprintf(name, sizeof name, "receipt-%04d.png", next_);
  const std::string path = (std::filesystem::path(folder_) / name).string();
  uint64_t size = 0;
  const uint64_t room = bound_.bytes > writtenBytes_ ? bound_.bytes - writtenBytes_ : 0;
  if (Status written = WriteReceiptPng(path, receipt.dots, receipt.cut, room, &size); !written) {
    if (size > room) {
      return reached("it would take the files of this run to " + std::to_string(writtenBytes_ + size) +
                     " bytes, beyond the bound of " + std::to_string(bound_.bytes));
    }
    return "cannot write the receipt: " + written.error().Text();
  }
  ++next_;
  written_.push_back(path);
  writtenBytes_ += size;
  return "receipt " + path + " written (" + std::to_string(receipt.dots.Width()) + " x " +
         std::to_string(receipt.dots.Height()) + " dots" + (receipt.cut ? ", cut" : "") + ")";
}

std::string MemorySink::Take(Receipt receipt) {
  receipts.push_back(std::move(receipt));
  return "receipt " + std::to_string(receipts.size()) + " kept";
}

namespace {

constexpr int kDotsPerInch = 203;  // 8 dots a millimetre
// The tallest thing a line holds: a character of 24 dots at 8 times its height.
constexpr int kCanvasRows = 24 * 8;
constexpr int kHriGap = 2;  // dots between the bars and their text
// Images are kept no wider than the widest paper; the print area cuts them further.
constexpr int kWidestPaper = 80 * kDotsPerMm;
// An image's declared side in dots, at most (more than two-byte fields give).
constexpr uint64_t kLongestImage = uint64_t{1} << 24;

// A length in motion units (1/unit inch; 0 = the default unit of one dot) in dots.
int Dots(int n, uint8_t unit) { return unit == 0 ? n : (n * kDotsPerInch + unit / 2) / unit; }

// An image that arrives byte by byte, kept within the print width: rows of
// bytes (raster) or columns of bytes (eight dots each, the top dot in bit 7).
struct ImageReceiver {
  bool active = false;
  bool columns = false;
  int width = 0, height = 0;  // the declared dots
  int bytesPerLine = 0;       // bytes a row (raster) or a column
  uint64_t expected = 0, received = 0;
  Bitmap dots;

  void Start(bool byColumns, int w, int h, int lineBytes, int maxWidth) {
    active = true;
    columns = byColumns;
    width = w;
    height = h;
    bytesPerLine = std::max(lineBytes, 1);
    expected = byColumns ? uint64_t(w) * uint64_t(bytesPerLine) : uint64_t(h) * uint64_t(bytesPerLine);
    received = 0;
    dots = Bitmap(std::min(w, maxWidth), h);
  }
  void Take(std::span<const uint8_t> chunk) {
    for (uint8_t b : chunk) {
      if (received >= expected) break;
      const uint64_t k = received++;
      const int line = static_cast<int>(k / static_cast<uint64_t>(bytesPerLine));
      const int part = static_cast<int>(k % static_cast<uint64_t>(bytesPerLine));
      if (!b) continue;
      if (!columns) {
        dots.SetByte(part, line, b);
      } else if (line < dots.Width()) {
        for (int i = 0; i < 8; ++i) {
          if (b & (0x80 >> i)) dots.Set(line, part * 8 + i);
        }
      }
    }
  }
  bool Complete() const { return received >= expected; }
};

// A column-major image (NV images, the downloaded bit image): `columns`
// columns of `bands` bytes.
Bitmap ColumnImage(std::span<const uint8_t> bytes, int columns, int bands) {
  Bitmap out(columns, bands * 8);
  for (int x = 0; x < columns; ++x) {
    for (int k = 0; k < bands; ++k) {
      const size_t at = static_cast<size_t>(x) * static_cast<size_t>(bands) + static_cast<size_t>(k);
      const uint8_t b = at < bytes.size() ? bytes[at] : 0;
      for (int i = 0; i < 8; ++i) {
        if (b & (0x80 >> i)) out.Set(x, k * 8 + i);
      }
    }
  }
  return out;
}

// Emphasis and double-strike: every dot also one to its right.
Bitmap Emphasized(const Bitmap& glyph) {
  Bitmap out = glyph;
  out.Or(glyph, 1, 0);
  return out;
}

// Italic: the rows lean right, the top ones most.
Bitmap Slanted(const Bitmap& glyph) {
  Bitmap out(glyph.Width(), glyph.Height());
  const int step = std::max(glyph.Height() / 4, 1);
  for (int y = 0; y < glyph.Height(); ++y) out.OrRows(glyph, y, 1, (glyph.Height() - 1 - y) / step, y);
  return out;
}

}  // namespace

// The page as the render hooks of the command table see it: each complete
// command's row draws it through these moves.
struct ReceiptRenderer::Impl : PageContext {
  RenderOptions options;
  ReceiptSink& sink;
  FontMemory fonts;
  const PrinterState* state = nullptr;  // during a call
  // The command whose render hook runs, and its log.
  const Command* command = nullptr;
  PageLog* commandLog = nullptr;

  // The page in progress.
  bool pageOpen = false;
  PaperSize paper;
  Bitmap page;
  int y = 0;  // the next dot row

  // The line buffer.
  struct Line {
    bool started = false;
    int x = 0, right = 0, height = 0, items = 0;
    int areaLeft = 0, areaWidth = 0;
    uint8_t justification = 0;
    bool upsideDown = false;
  } line;
  Bitmap canvas;  // print width x kCanvasRows; items stand on its last row

  // Data of the command being received.
  const CommandRow* dataRow = nullptr;
  std::vector<uint8_t> dataHead;  // its first bytes
  ImageReceiver image;
  int imageStart = 0;  // data offset where the image begins (-1: it has none)

  // The graphics buffer of GS ( L / GS 8 L fn 112, 113.
  Bitmap graphics;

  // The page of page mode, while it is on.
  PageLayout pageLayout;

  // A character that takes more than one byte (double-byte, UTF-8).
  std::vector<uint8_t> pending;
  std::set<std::string> said;  // notes given once per receipt

  Impl(RenderOptions o, ReceiptSink& s) : options(std::move(o)), sink(s), fonts(options.fonts) {}

  const PrintState& Print() const { return state->print; }

  // --- the page ---

  void OpenPage() {
    if (pageOpen) return;
    paper = options.paperMm ? PaperOfWidth(options.paperMm) : PaperOfRecord(state->settingsRecord);
    page = Bitmap(paper.paperDots, 0);
    page.Reserve(options.maxPageDots);  // address space only, until the rows are printed
    canvas = Bitmap(paper.printDots, kCanvasRows);
    y = 0;
    line = Line{};
    pageOpen = true;
  }

  bool Started() const { return pageOpen && (y > 0 || line.items > 0); }
  // Something is printed on the page in progress (not only paper fed).
  bool Printed() const {
    if (!pageOpen) return false;
    if (line.items > 0) return true;
    for (int r = 0; r < page.Height(); ++r) {
      const uint8_t* row = page.Row(r);
      if (std::any_of(row, row + page.Stride(), [](uint8_t b) { return b != 0; })) return true;
    }
    return false;
  }

  std::string Emit(bool cut, const std::string& ending) {
    page.SetHeight(y);
    Receipt receipt{std::move(page), paper, cut, ending};
    pageOpen = false;
    page = Bitmap();
    said.clear();
    charactersSaid = 0;
    return sink.Take(std::move(receipt));
  }

  // Room for `rows` more rows; a receipt at its greatest length is cut first.
  void Reserve(int rows, PageLog& log) {
    OpenPage();
    if (y > 0 && y + rows > options.maxPageDots) {
      log.Line("page: the receipt reached its greatest length of " + std::to_string(options.maxPageDots / kDotsPerMm / 1000) +
               " m (" + std::to_string(options.maxPageDots) + " dots) and is cut there; " +
               Emit(true, "the greatest length"));
      OpenPage();
    }
    if (page.Height() < y + rows) page.SetHeight(y + std::min(rows, options.maxPageDots));
  }

  void Feed(int dots, PageLog& log) {
    while (dots > 0) {
      Reserve(0, log);
      const int step = std::min(dots, options.maxPageDots - y);
      if (step <= 0) {
        Reserve(options.maxPageDots, log);
        continue;
      }
      y += step;
      dots -= step;
    }
  }

  // Prints a block (an image, a barcode) on lines of its own; a taller one
  // than a receipt may hold goes on over the cut.
  void PrintBlock(const Bitmap& block, int x, PageLog& log) {
    int done = 0;
    while (done < block.Height()) {
      Reserve(std::min(block.Height() - done, options.maxPageDots), log);
      const int rows = std::min(block.Height() - done, options.maxPageDots - y);
      page.SetHeight(std::max(page.Height(), y + rows));
      page.OrRows(block, done, rows, x, y);
      y += rows;
      done += rows;
    }
  }

  // --- the print area and justification ---

  int AreaLeft(const PrintState& p) const {
    return std::min(Dots(p.leftMargin, p.motionX), paper.printDots - 1);
  }
  int AreaWidth(const PrintState& p) const {
    const int left = AreaLeft(p);
    const int width = p.printAreaWidth ? Dots(p.printAreaWidth, p.motionX) : paper.printDots;
    return std::max(std::min(width, paper.printDots - left), 1);
  }
  static int Justified(uint8_t justification, int areaWidth, int width) {
    const int free = std::max(areaWidth - width, 0);
    return justification == 1 ? free / 2 : justification == 2 ? free : 0;
  }

  // A block printed on its own lines, justified in the print area; wider
  // than the area it is cut off at its right edge.
  // `indent` dots from the area's left edge (GS x), justified in the rest.
  void PlaceBlock(const Bitmap& block, PageLog& log, const char* what, int indent = 0) {
    OpenPage();
    if (pageLayout.Active()) return pageLayout.Add(block, LineSpacing());  // at the print position of the page
    EndLine(0, log);
    const PrintState& p = Print();
    indent = std::clamp(indent, 0, AreaWidth(p) - 1);
    const int areaWidth = AreaWidth(p) - indent;
    if (block.Width() > areaWidth) {
      log.Note("; " + std::string(what) + " " + std::to_string(block.Width()) + " dots wide, cut off at the " +
               std::to_string(areaWidth) + " dots of the print area");
    }
    const int x = paper.PrintLeft() + AreaLeft(p) + indent + Justified(p.justification, areaWidth, block.Width());
    Bitmap clipped(std::min(block.Width(), areaWidth), block.Height());
    clipped.Or(block, 0, 0);
    PrintBlock(clipped, x, log);
  }

  // An image in the size of a size parameter (0 normal, 1 double width, 2 double height, 3 both).
  void PlaceSized(const Bitmap& dots, uint8_t size, PageLog& log, const char* what) {
    const int mode = SizeMode(size);
    PlaceBlock(dots.Scaled(mode & 1 ? 2 : 1, mode & 2 ? 2 : 1), log, what);
  }

  // --- the line buffer ---

  void StartLine() {
    if (line.started) return;
    const PrintState& p = Print();
    line.started = true;
    line.areaLeft = AreaLeft(p);
    line.areaWidth = AreaWidth(p);
    line.justification = p.justification;
    line.upsideDown = p.upsideDown;
  }

  // Prints the line buffer and feeds: at least the line's height, else `feed`.
  void EndLine(int feed, PageLog& log) {
    OpenPage();
    if (pageLayout.Active()) return pageLayout.EndLine(feed);
    if (line.height > 0) {
      const int h = line.height;
      Reserve(h, log);
      const int shift = Justified(line.justification, line.areaWidth, std::min(line.right, line.areaWidth));
      const int x = paper.PrintLeft() + line.areaLeft;
      if (line.upsideDown) {
        Bitmap strip(line.areaWidth, h);
        strip.OrRows(canvas, kCanvasRows - h, h, shift, 0);
        page.Or(strip.Rotated180(), x, y);
      } else {
        page.OrRows(canvas, kCanvasRows - h, h, x + shift, y, line.areaWidth - shift);
      }
      canvas.Fill(0, kCanvasRows - h, canvas.Width(), h, false);
      y += h;
      feed -= h;
    }
    line = Line{};
    Feed(std::max(feed, 0), log);
  }

  // An item (a character, a bit image of ESC *) at the print position; a
  // full line is printed first.
  void AddItem(const Bitmap& item, PageLog& log) {
    OpenPage();
    if (pageLayout.Active()) return pageLayout.Add(item, LineSpacing());
    StartLine();
    if (line.x > 0 && line.x + item.Width() > line.areaWidth) {
      EndLine(LineSpacing(), log);
      StartLine();
    }
    canvas.Or(item, line.x, kCanvasRows - item.Height());
    line.x += item.Width();
    line.right = std::max(line.right, std::min(line.x, line.areaWidth));
    line.height = std::max(line.height, std::min(item.Height(), kCanvasRows));
    ++line.items;
  }

  // --- characters ---

  // A character cell with the print modes: emphasis, italic, right spacing,
  // size, 90-degree rotation, underline, reverse.
  Bitmap Styled(Bitmap glyph, int leftSpacing, int rightSpacing, int widthScale, int heightScale, int underline) const {
    const PrintState& p = Print();
    if (p.emphasized || p.doubleStrike) glyph = Emphasized(glyph);
    if (p.italic) glyph = Slanted(glyph);
    if (leftSpacing || rightSpacing) {
      Bitmap spaced(leftSpacing + glyph.Width() + rightSpacing, glyph.Height());
      spaced.Or(glyph, leftSpacing, 0);
      glyph = std::move(spaced);
    }
    if (widthScale > 1 || heightScale > 1) glyph = glyph.Scaled(widthScale, heightScale);
    if (p.rotated90) {
      glyph = glyph.Rotated90();
    } else if (underline > 0 && !p.reverse) {
      glyph.Fill(0, glyph.Height() - underline, glyph.Width(), underline);
    }
    if (p.reverse) glyph.Invert(0, 0, glyph.Width(), glyph.Height());
    return glyph;
  }

  // The code page of ESC t n, looked up once for each image and n.
  const FontMemory::Page& CodePage(std::span<const uint8_t> image, uint8_t n) {
    if (cachedImage != image.data() || cachedTable != n || !cachedPage) {
      cachedPage = fonts.CodePageOf(image, n);
      cachedImage = image.data();
      cachedTable = n;
    }
    return *cachedPage;
  }
  const uint8_t* cachedImage = nullptr;
  uint8_t cachedTable = 0;
  std::optional<FontMemory::Page> cachedPage;

  // The printer's codec, looked up again when what it depends on changed.
  const TextCodec& Codec() {
    const PrintState& p = Print();
    const auto image = fonts.Image(*state);
    const auto key = std::make_tuple(image.data(), p.codeTable, p.utf8, p.kanji, p.codeSystem, p.internationalSet,
                                     CompoundTypeInUse(*state));
    if (!codec || key != codecKey) {
      codec = CodecOf(*state, image);
      codecKey = key;
    }
    return *codec;
  }
  std::optional<TextCodec> codec;
  std::tuple<const uint8_t*, uint8_t, bool, bool, CodeSystem, uint8_t, int> codecKey;

  bool Generic() const { return state->profile.kind == Profile::kGeneric; }
  // Font B for ESC M 1, ESC ! bit 0 and condensed printing.
  int FontB() const { return Print().font == 1 || Print().condensed ? 1 : 0; }

  // The byte of the code page that stands for a character of ESC R's set.
  uint8_t National(uint8_t c, const FontMemory::Page& page) const {
    const uint8_t set = Print().internationalSet;
    if (set == 0) return c;
    const std::optional<char32_t> wanted = NationalCharacter(set, c);
    if (!wanted) return c;
    return FromUnicode(*wanted, page.charset).value_or(c);
  }

  // Styled characters, each drawn once for its modes: the key holds where the
  // glyph comes from and the modes it is styled in.
  struct GlyphKey {
    uint64_t glyph = 0, modes = 0;
    bool operator==(const GlyphKey&) const = default;
  };
  struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const { return std::hash<uint64_t>()(k.glyph * 0x9E3779B97F4A7C15ull ^ k.modes); }
  };
  std::unordered_map<GlyphKey, Bitmap, GlyphKeyHash> glyphs;
  const uint8_t* glyphImage = nullptr;  // the font data image the cached glyphs of kx510 come from

  uint64_t Modes(int leftSpacing, int rightSpacing, int widthScale, int heightScale, int underline) const {
    const PrintState& p = Print();
    return uint64_t(p.emphasized || p.doubleStrike) | uint64_t(p.italic) << 1 | uint64_t(p.rotated90) << 2 |
           uint64_t(p.reverse) << 3 | uint64_t(underline & 3) << 4 | uint64_t(widthScale & 15) << 6 |
           uint64_t(heightScale & 15) << 10 | uint64_t(rightSpacing & 0xFFFF) << 14 |
           uint64_t(leftSpacing & 0xFFFF) << 30;
  }
  // A glyph styled in the print modes and put on the line, from the cache.
  template <typename Draw>
  void AddGlyph(uint64_t glyph, int leftSpacing, int rightSpacing, int widthScale, int heightScale, int underline,
                Draw draw, PageLog& log) {
    if (glyphs.size() > 4096) glyphs.clear();
    const GlyphKey key{glyph, Modes(leftSpacing, rightSpacing, widthScale, heightScale, underline)};
    auto it = glyphs.find(key);
    if (it == glyphs.end()) {
      it = glyphs.emplace(key, Styled(draw(), leftSpacing, rightSpacing, widthScale, heightScale, underline)).first;
    }
    AddItem(it->second, log);
  }

  // The kx510's characters: Font A and B of the font data image.
  void Character(uint8_t c, PageLog& log) {
    const PrintState& p = Print();
    if (UserCharacter(c, log)) return;
    const auto image = fonts.Image(*state);
    if (image.empty()) {
      if (said.insert("no font").second) log.Line("page: not drawn: text, the printer holds no font data image");
      return;
    }
    if (glyphImage != image.data()) {
      glyphs.clear();
      glyphImage = image.data();
    }
    const FontMemory::Page& page = CodePage(image, p.codeTable);
    const int fontB = FontB();
    const uint8_t code = National(c, page);
    AddGlyph(uint64_t{code} | uint64_t(page.row) << 8 | uint64_t(fontB) << 11, 0, p.rightSpacing, p.widthScale,
             p.heightScale, p.underline, [&] { return FontMemory::Glyph(image, fontB, page.row, code); }, log);
  }

  // The cell of a character of the system fonts: Font A 12 x 24, Font B
  // 9 x 17, twice as wide for a double-width one.
  std::pair<int, int> Cell(int fontB, bool wide) const {
    const int w = fontB ? font::kFontBWidth : font::kFontAWidth;
    return {wide ? 2 * w : w, fontB ? font::kFontBHeight : font::kFontAHeight};
  }
  SystemFonts& System() {
    if (!systemFonts) {
      systemFonts = std::make_unique<SystemFonts>(options.systemFonts.empty() ? SystemFonts::DebianFiles()
                                                                              : options.systemFonts);
    }
    return *systemFonts;
  }
  std::unique_ptr<SystemFonts> systemFonts;
  // The characters the fonts lack (a box in generic, ? in kx510's UTF-8) are
  // said, the first kCharactersSaid of a receipt.
  static constexpr int kCharactersSaid = 32;
  int charactersSaid = 0;

  // A code point's glyph from the system fonts; a box for one they lack, said once a receipt.
  Bitmap SystemGlyph(std::optional<char32_t> c, int fontB, bool wide, PageLog& log) {
    const auto [w, h] = Cell(fontB, wide);
    if (c) {
      if (auto glyph = System().Glyph(*c, w, h, wide)) return *glyph;
    }
    if (!System().Missing().empty() && said.insert("missing fonts").second) {
      std::string missing;
      for (const std::string& m : System().Missing()) missing += (missing.empty() ? "" : ", ") + m;
      log.Line("page: fonts of the generic profile missing: " + missing);
    }
    char name[32];
    std::snprintf(name, sizeof name, c ? "U+%04X" : "a code", c ? static_cast<unsigned>(*c) : 0u);
    if (charactersSaid < kCharactersSaid && said.insert(std::string("box ") + name).second) {
      log.Line(std::string("page: ") + (c ? name + std::string(" has no glyph in the fonts of the generic profile")
                                          : "a code that is no character of the codec") +
               ", drawn as a box" + (++charactersSaid == kCharactersSaid ? "; further ones are not said" : ""));
    }
    Bitmap box(w, h);
    box.Fill(1, 1, w - 2, h - 2);
    box.Fill(2, 2, w - 4, h - 4, false);
    return box;
  }

  // The generic profile's characters: a code point of the system fonts.
  void GenericCharacter(std::optional<char32_t> c, bool wide, PageLog& log) {
    const PrintState& p = Print();
    const int fontB = FontB();
    const uint64_t glyph = uint64_t(c ? *c : 0x1FFFFF) | uint64_t(fontB) << 21 | uint64_t(wide) << 22 | uint64_t{1} << 23;
    if (!wide) {
      return AddGlyph(glyph, 0, p.rightSpacing, p.widthScale, p.heightScale, p.underline,
                      [&] { return SystemGlyph(c, fontB, false, log); }, log);
    }
    const auto [w, h, underline] = KanjiModes();
    AddGlyph(glyph, Dots(p.kanjiLeftSpacing, p.motionX), Dots(p.kanjiRightSpacing, p.motionX), w, h, underline,
             [&] { return SystemGlyph(c, fontB, true, log); }, log);
  }

  // The size and underline of double-byte characters: FS !, FS W, FS -, with GS ! and ESC ! sizes.
  std::tuple<int, int, int> KanjiModes() const {
    const PrintState& p = Print();
    const bool quadruple = p.kanjiQuadruple;
    const int w = std::max<int>(p.widthScale, quadruple || (p.kanjiMode & 0x04) ? 2 : 1);
    const int h = std::max<int>(p.heightScale, quadruple || (p.kanjiMode & 0x08) ? 2 : 1);
    const int underline = p.kanjiUnderline ? p.kanjiUnderline : (p.kanjiMode & 0x80) ? 1 : 0;
    return {w, h, underline};
  }

  // A user-defined character of ESC & in place of the font's (ESC % 1).
  bool UserCharacter(uint8_t c, PageLog& log) {
    const PrintState& p = Print();
    if (!p.userCharacters) return false;
    const int fontB = FontB();
    const auto it = state->userCharacters.find(UserCharacterKey(static_cast<uint8_t>(fontB), c));
    if (it == state->userCharacters.end()) return false;
    const struct UserCharacter& u = it->second;
    // Three bytes a column; Font B's cell takes the top 17 dots of them.
    Bitmap glyph(u.width, fontB ? font::kFontBHeight : font::kFontAHeight);
    glyph.Or(ColumnImage(u.columns, u.width, 3), 0, 0);
    AddItem(Styled(std::move(glyph), 0, p.rightSpacing, p.widthScale, p.heightScale, p.underline), log);
    return true;
  }

  // The kx510's double-byte characters: the compound-word font's glyphs.
  void DoubleByte(uint8_t lead, uint8_t trail, bool jis, PageLog& log) {
    const PrintState& p = Print();
    const FontMemory::Compound compound = fonts.CompoundFont(*state);
    if (!compound.type && said.insert("no compound").second) {
      log.Line("page: double-byte text drawn blank: " + compound.missing);
    }
    if (jis) std::tie(lead, trail) = JisToShiftJis(lead, trail);
    const Bitmap glyph = FontMemory::CompoundGlyph(compound, lead, trail);
    const auto [w, h, underline] = KanjiModes();
    AddItem(Styled(glyph, Dots(p.kanjiLeftSpacing, p.motionX), Dots(p.kanjiRightSpacing, p.motionX), w, h,
                   underline),
            log);
  }

  // The kx510's UTF-8 (FS ( C): a character of the code page that has it, else '?'.
  void Utf8(char32_t c, PageLog& log) {
    const auto image = fonts.Image(*state);
    const FontMemory::Page& page = CodePage(image, Print().codeTable);
    const auto byte = FromUnicode(c, page.charset);
    if (!byte) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      if (charactersSaid < kCharactersSaid && said.insert(code).second) {
        log.Line(std::string("page: ") + code + " is not in " + page.name + ", drawn as ?" +
                 (++charactersSaid == kCharactersSaid ? "; further ones are not said" : ""));
      }
    }
    Character(byte.value_or('?'), log);
  }

  // One byte of printed text: a character once its codec has all its bytes.
  void Text(uint8_t b, PageLog& log) {
    pending.push_back(b);
    const TextCodec& c = Codec();
    const size_t need = c.Length(pending);
    if (need == 0 || pending.size() < need) return;
    std::vector<uint8_t> character;
    character.swap(pending);
    if (need == 1 && (!c.utf8 || b < 0x80)) return Single(b, c, log);
    const std::optional<char32_t> cp = c.Decode(character);
    if (!Generic()) {
      if (!c.utf8) return DoubleByte(character[0], character[1], c.jis, log);
      if (!cp) return Character('?', log);
      return Utf8(*cp, log);
    }
    GenericCharacter(cp, !c.utf8 || (cp && IsWideCharacter(*cp)), log);
  }

  // A single-byte character: ESC R's national character at its code, else
  // the code page's.
  void Single(uint8_t b, const TextCodec& c, PageLog& log) {
    if (!Generic()) return Character(b, log);
    if (UserCharacter(b, log)) return;
    std::optional<char32_t> cp = NationalCharacter(Print().internationalSet, b);
    if (!cp) cp = c.Decode(std::span(&b, 1));
    GenericCharacter(cp, false, log);
  }

  void DropPending(PageLog& log) {
    if (pending.empty()) return;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", pending[0]);
    log.Line(std::string("page: not drawn: the character starting with ") + hex + " was cut short by a command");
    pending.clear();
  }

  // --- the page as the render hooks see it ---

  const PrinterState& State() override { return *state; }
  void Note(const std::string& text) override { commandLog->Note(text); }
  int DotsX(int units) override { return Dots(units, Print().motionX); }
  int DotsY(int units) override { return Dots(units, Print().motionY); }
  int LineSpacing() override {
    const PrintState& p = Print();
    return p.defaultLineSpacing ? kDefaultLineSpacing : Dots(p.lineSpacing, p.motionY);
  }

  void PrintLine(int feedDots) override { EndLine(feedDots, *commandLog); }
  void ReverseFeed(int dots) override {
    EndLine(0, *commandLog);
    if (pageLayout.Active()) return;  // a page has no paper to feed back
    y = std::max(y - dots, 0);
  }

  void Tab() override {
    const PrintState& p = Print();
    const int column = (p.font == 1 ? font::kFontBWidth : font::kFontAWidth) + p.rightSpacing;
    OpenPage();
    if (!pageLayout.Active()) StartLine();
    const int at = pageLayout.Active() ? pageLayout.X() : line.x;
    for (size_t i = 0; i < p.tabCount; ++i) {
      const int x = p.tabs[i] * column * p.widthScale;
      if (x > at) return MoveTo(pageLayout.Active() ? x : std::min(x, line.areaWidth));
    }
  }
  void MoveTo(int x) override {
    OpenPage();
    if (pageLayout.Active()) return pageLayout.SetX(x);
    StartLine();
    if (x < 0 || x > line.areaWidth) return;
    line.x = x;
  }
  void MoveBy(int dx) override {
    OpenPage();
    if (pageLayout.Active()) return pageLayout.MoveX(dx);
    StartLine();
    MoveTo(line.x + dx);
  }
  void ClearLine() override {
    if (pageLayout.Active()) return;
    if (line.items) Note("; the line buffer cleared");
    canvas.Clear();
    line = Line{};
  }

  void Initialize() override {
    if (pageLayout.Active()) {
      Note("; the page of page mode dropped, not printed");
      pageLayout.End();
    }
    if (line.items) Note("; " + std::to_string(line.items) + " characters in the line buffer cleared, not printed");
    if (pageOpen) canvas.Clear();
    line = Line{};
    pending.clear();
    graphics = Bitmap();
  }

  void Cut(int feedDots) override {
    PageLog& log = *commandLog;
    if (pageLayout.Active()) return log.Note("; ignored in page mode");
    OpenPage();
    EndLine(0, log);
    Feed(feedDots, log);
    log.Line("page: " + Emit(true, CommandMnemonic(command->row->prefix, command->row->code)));
  }

  int PaperPrintDots() override {
    OpenPage();  // the paper is chosen when a page starts
    return paper.printDots;
  }

  // --- page mode ---

  // The print area of ESC W and the direction of ESC T, in dots of the page.
  PageLayout::Area CurrentArea() {
    const PrintState& p = Print();
    OpenPage();
    PageLayout::Area a;
    a.x = std::min(DotsX(p.pageX), paper.printDots - 1);
    a.y = std::min(DotsY(p.pageY), options.maxPageDots - 1);
    a.width = std::min(p.pageWidth ? DotsX(p.pageWidth) : paper.printDots, paper.printDots - a.x);
    a.height = std::min(p.pageHeight ? DotsY(p.pageHeight) : kDefaultPageHeight, options.maxPageDots - a.y);
    a.direction = p.pageDirection & 3;
    return a;
  }

  void BeginPage() override {
    EndLine(0, *commandLog);
    pageLayout.Begin(CurrentArea());
  }
  void EndPage() override {
    if (!pageLayout.Active()) return;
    Note("; the page dropped, not printed");
    pageLayout.End();
  }
  void PageArea() override {
    if (pageLayout.Active()) pageLayout.SetArea(CurrentArea());
  }
  void PageVerticalPosition(int dots, bool relative) override {
    if (!pageLayout.Active()) return;
    if (relative) return pageLayout.MoveY(dots);
    pageLayout.SetY(dots);
  }
  void ClearPageArea() override {
    if (pageLayout.Active()) pageLayout.ClearArea();
  }
  void PrintPage(bool endPageMode) override {
    PageLog& log = *commandLog;
    if (!pageLayout.Active()) {
      if (endPageMode) EndLine(LineSpacing(), log);  // FF in standard mode
      return;
    }
    const Bitmap printed = pageLayout.Print();
    if (endPageMode) pageLayout.End();
    log.Note("; the page printed, " + std::to_string(printed.Width()) + " x " + std::to_string(printed.Height()) +
             " dots");
    PrintBlock(printed, paper.PrintLeft(), log);
  }

  void PrintTextLines(const std::vector<std::string>& lines) override {
    PageLog& log = *commandLog;
    EndLine(0, log);
    for (const std::string& text : lines) {
      for (char ch : text) AddItem(PlainGlyph(static_cast<uint8_t>(ch), 0, log), log);
      EndLine(LineSpacing(), log);
    }
  }

  // A character of plain text (a barcode's text, the self-test page) in Font A or B.
  Bitmap PlainGlyph(uint8_t ch, int fontB, PageLog& log) {
    if (Generic()) return SystemGlyph(ch, fontB, false, log);
    return FontMemory::Glyph(fonts.Image(*state), fontB, 0, ch);
  }

  std::optional<CodePageChoice> CodePage(uint8_t n) override {
    if (Generic()) {
      const StandardTable* table = FindStandardTable(n);
      return CodePageChoice{table ? table->name : StandardTables()[0].name, table != nullptr};
    }
    const auto image = fonts.Image(*state);
    if (image.empty()) return std::nullopt;
    const FontMemory::Page page = fonts.CodePageOf(image, n);
    return CodePageChoice{page.name, page.found};
  }

  void PrintImage(int widthScale, int heightScale, const char* what) override {
    if (!ImageComplete()) return;
    PlaceBlock(image.dots.Scaled(widthScale, heightScale), *commandLog, what);
    image.active = false;
  }
  void AddImageToLine(int widthScale, int heightScale) override {
    if (!ImageComplete()) return;
    AddItem(image.dots.Scaled(widthScale, heightScale), *commandLog);
    image.active = false;
  }
  void PrintStoredRaster(std::span<const uint8_t> rows, int width, int height, int widthScale, int heightScale,
                         const char* what) override {
    Bitmap dots(width, height);
    const int stride = (width + 7) / 8;
    for (int yy = 0; yy < height; ++yy) {
      for (int b = 0; b < stride; ++b) {
        const size_t at = static_cast<size_t>(yy) * static_cast<size_t>(stride) + static_cast<size_t>(b);
        if (at < rows.size()) dots.SetByte(b, yy, rows[at]);
      }
    }
    PlaceBlock(dots.Scaled(widthScale, heightScale), *commandLog, what);
  }
  void PrintStoredImage(std::span<const uint8_t> bytes, int columns, int bands, int widthScale, int heightScale,
                        const char* what) override {
    PlaceBlock(ColumnImage(bytes, columns, bands).Scaled(widthScale, heightScale), *commandLog, what);
  }

  // The image of the command's data: the whole of it came.
  bool ImageComplete() {
    if (image.active && dataRow == command->row && image.Complete()) return true;
    if (command->dataLength == 0) return false;
    Note("; not drawn: its image data did not come whole");
    image.active = false;
    return false;
  }

  std::span<const uint8_t> DataHead() override {
    if (dataRow != command->row) return {};
    return dataHead;
  }

  void StoreGraphics(int widthScale, int heightScale) override {
    if (!ImageComplete()) return;
    const Bitmap dots = image.dots.Scaled(widthScale, heightScale);
    if (graphics.Width() < dots.Width() || graphics.Height() < dots.Height()) {
      Bitmap grown(std::max(graphics.Width(), dots.Width()), std::max(graphics.Height(), dots.Height()));
      grown.Or(graphics, 0, 0);
      graphics = std::move(grown);
    }
    graphics.Or(dots, 0, 0);  // every colour plane prints black
    image.active = false;
  }
  void PrintGraphics() override {
    if (!graphics.Empty()) PlaceBlock(graphics, *commandLog, "graphics");
    graphics = Bitmap();
  }

  void PrintBarcode(uint8_t type, std::span<const uint8_t> data) override {
    PageLog& log = *commandLog;
    const PrintState& p = Print();
    const SymbolResult symbol = EncodeBarcode(type, data);
    if (!symbol.modules) return log.Note("; not drawn: " + symbol.error);
    const SymbolModules& s = *symbol.modules;
    const int module = std::clamp<int>(p.barcodeModule, 1, 16);
    const int height = std::max<int>(p.barcodeHeight, 1);
    const int width = s.width * module;
    OpenPage();
    const int areaWidth = AreaWidth(p);
    if (width > areaWidth) {
      return log.Note("; not drawn: the barcode is " + std::to_string(width) + " dots wide, wider than the " +
                      std::to_string(areaWidth) + " dots of the print area");
    }
    // The text in Font A or B, centred on the bars.
    const int cellW = p.hriFont ? font::kFontBWidth : font::kFontAWidth;
    const int cellH = p.hriFont ? font::kFontBHeight : font::kFontAHeight;
    const std::string text = s.text;
    const bool above = p.hriPosition & 1, below = p.hriPosition & 2;
    const int textW = static_cast<int>(text.size()) * cellW;
    const int blockW = std::max(width, (above || below) ? std::min(textW, areaWidth) : 0);
    const int textRows = cellH + kHriGap;
    Bitmap block(blockW, height + (above ? textRows : 0) + (below ? textRows : 0));
    const int barsX = (blockW - width) / 2;
    const int barsY = above ? textRows : 0;
    for (int row = 0; row < s.rows; ++row) {
      const int y0 = barsY + height * row / s.rows, y1 = barsY + height * (row + 1) / s.rows;
      for (int x = 0; x < s.width; ++x) {
        if (s.Dark(x, row)) block.Fill(barsX + x * module, y0, module, y1 - y0);
      }
    }
    auto drawText = [&](int top) {
      int x = (blockW - textW) / 2;
      for (char ch : text) {
        block.Or(PlainGlyph(static_cast<uint8_t>(ch), p.hriFont ? 1 : 0, log), x, top);
        x += cellW;
      }
    };
    if (above) drawText(0);
    if (below) drawText(barsY + height + kHriGap);
    if (!s.note.empty()) log.Note("; " + s.note);
    PlaceBlock(block, log, "barcode", p.barcodeLeft);
  }

  void PrintSymbol(const SymbolResult& symbol, int dotsX, int dotsY) override {
    PageLog& log = *commandLog;
    if (!symbol.modules) return log.Note("; not drawn: " + symbol.error);
    const SymbolModules& s = *symbol.modules;
    dotsX = std::max(dotsX, 1);
    dotsY = std::max(dotsY, 1);
    Bitmap block(s.width * dotsX, s.rows * dotsY);
    for (int row = 0; row < s.rows; ++row) {
      for (int x = 0; x < s.width; ++x) {
        if (s.Dark(x, row)) block.Fill(x * dotsX, row * dotsY, dotsX, dotsY);
      }
    }
    const std::string size = std::to_string(block.Width()) + " x " + std::to_string(block.Height()) + " dots";
    log.Note("; " + (s.dots ? size : std::to_string(s.width) + " x " + std::to_string(s.rows) + " modules, " + size) +
             (s.note.empty() ? "" : ", " + s.note));
    PlaceBlock(block, log, "symbol");
  }

  // --- data as it arrives ---

  // The data of one command comes in order; OnCommand or OnDropped ends it.
  void Data(const Command& c, std::span<const uint8_t> chunk) {
    if (!dataRow) BeginData(c);
    if (dataRow != c.row) return;
    size_t used = 0;
    if (imageStart > 0) {
      // A head of the data's own (GS ( L, GS 8 L), then the dots.
      while (used < chunk.size() && static_cast<int>(dataHead.size()) < imageStart) dataHead.push_back(chunk[used++]);
      if (!image.active && static_cast<int>(dataHead.size()) == imageStart) StartHeadedImage(c);
    } else {
      for (size_t i = 0; i < chunk.size() && dataHead.size() < 16; ++i) dataHead.push_back(chunk[i]);
    }
    if (image.active) image.Take(chunk.subspan(used));
  }

  // The row's geometry says whether the data is an image and how to read it.
  void BeginData(const Command& c) {
    dataRow = c.row;
    dataHead.clear();
    image = ImageReceiver{};
    imageStart = -1;
    const ImageGeometry& g = c.row->image;
    if (g.order == ImageGeometry::Order::kNone) return;
    if (g.dataHead > 0) {
      imageStart = g.dataHead;  // the dots follow a head of the data's own
      return;
    }
    StartImage(g, g.order, c.head);
  }

  // The data's own head is in: its byte at orderAt picks the order, or says it is no image.
  void StartHeadedImage(const Command& c) {
    const ImageGeometry& g = dataRow->image;
    const uint8_t order = dataHead[g.orderAt];
    if (order != g.rowsIf && order != g.columnsIf) {
      imageStart = -1;
      return;
    }
    StartImage(g, order == g.rowsIf ? ImageGeometry::Order::kRows : ImageGeometry::Order::kColumns, c.head);
  }

  void StartImage(const ImageGeometry& g, ImageGeometry::Order order, std::span<const uint8_t> head) {
    const auto dots = [&](const Field& field, uint8_t scale) {
      return static_cast<int>(std::min<uint64_t>(FieldValue(field, head, {}, dataHead) * scale, kLongestImage));
    };
    const int w = dots(g.width, g.widthScale), h = dots(g.height, g.heightScale);
    const bool columns = order == ImageGeometry::Order::kColumns;
    image.Start(columns, w, h, columns ? (h + 7) / 8 : (w + 7) / 8, kWidestPaper);
  }
};

ReceiptRenderer::ReceiptRenderer(RenderOptions options, ReceiptSink& sink)
    : impl_(std::make_unique<Impl>(std::move(options), sink)) {}

ReceiptRenderer::~ReceiptRenderer() = default;

bool ReceiptRenderer::PageStarted() const { return impl_->Started(); }

void ReceiptRenderer::OnText(std::span<const uint8_t> bytes, const PrinterState& state, PageLog& log) {
  impl_->state = &state;
  for (uint8_t b : bytes) impl_->Text(b, log);
}

// The command's row says how it is drawn: its render hook, or nothing.
void ReceiptRenderer::OnCommand(const Command& command, const PrintState&, const PrinterState& state, PageLog& log) {
  Impl& r = *impl_;
  r.state = &state;
  r.DropPending(log);
  const CommandRow& row = *command.row;
  if (command.foreign) {
    if (row.page != PageEffect::kNone) log.Note("; not drawn");
  } else if (row.render) {
    r.command = &command;
    r.commandLog = &log;
    row.render(r, command);
    r.command = nullptr;
    r.commandLog = nullptr;
  } else if (row.page == PageEffect::kPrint || row.page == PageEffect::kCut) {
    log.Note("; not drawn");
  }
  if (r.dataRow == command.row) {
    r.dataRow = nullptr;
    r.image.active = false;
  }
}

void ReceiptRenderer::OnData(const Command& command, std::span<const uint8_t> chunk, uint64_t, PageLog&) {
  impl_->Data(command, chunk);
}

void ReceiptRenderer::OnDropped(const Command& command, PageLog& log) {
  Impl& r = *impl_;
  if (r.dataRow != command.row) return;
  if (r.image.active) {
    log.Line("page: not drawn: " + std::to_string(r.image.received) + " of the " + std::to_string(r.image.expected) +
             " image bytes came");
  }
  r.dataRow = nullptr;
  r.image = ImageReceiver{};
}

std::string ReceiptRenderer::Flush(const PrinterState& state, PageLog& log) {
  Impl& r = *impl_;
  r.state = &state;
  // Paper only fed since the last cut makes no receipt.
  if (!r.Printed()) return "nothing printed since the last receipt";
  r.EndLine(0, log);
  const std::string done = r.Emit(false, "flush");
  log.Line("page: " + done);
  return done;
}

}  // namespace tovek::vprinter
