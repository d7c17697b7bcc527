// Bit images and NV images: raster images (GS v 0), the downloaded bit image
// (GS *, printed by GS /), column bit images (ESC *), NV images (FS q stored in
// the printer's non-volatile memory, FS p printed), graphics (GS ( L, GS 8 L:
// the graphics buffer, and graphics stored by key code in the NV memory or as
// download graphics).
#include <algorithm>
#include <map>

#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

std::string Dots(uint64_t width, uint64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

void RasterImage(CommandContext& ctx, const Command& c) {
  ctx.Note(", " + std::to_string(c.U16(4) * 8) + " x " + std::to_string(c.U16(6)) + " dots");
}

void ColumnImage(CommandContext& ctx, const Command& c) { ctx.Note(", " + std::to_string(c.U16(3)) + " dots wide"); }

void BitImageData(CommandContext& ctx, const Command& c, std::span<const uint8_t> chunk, uint64_t offset) {
  BitImage& image = ctx.Pending().bitImage;
  if (offset == 0) image = BitImage{c[2], c[3], {}};
  image.columns.insert(image.columns.end(), chunk.begin(), chunk.end());
}

void DefineBitImage(CommandContext& ctx, const Command& c) {
  BitImage image = std::move(ctx.Pending().bitImage);
  ctx.Pending().bitImage = BitImage{};
  image.widthBytes = c[2];
  image.heightBytes = c[3];
  ctx.Note(", " + std::to_string(c[2] * 8) + " x " + std::to_string(c[3] * 8) + " dots");
  ctx.State().bitImage = std::move(image);
}

void PrintBitImage(CommandContext& ctx, const Command& c) {
  static const char* const kSizes[] = {"normal size", "double width", "double height", "quadruple size"};
  const int m = DigitParameter(c[2]);
  if (m > 3) return ctx.Describe("print downloaded bit image: no such size");
  const BitImage& image = ctx.State().bitImage;
  ctx.Describe(std::string("print downloaded bit image, ") + kSizes[m]);
  if (image.columns.empty()) return ctx.Note(": no downloaded bit image");
  ctx.State().printedBitImages.push_back(m);
  ctx.Note(", " + std::to_string(image.widthBytes * 8) + " x " + std::to_string(image.heightBytes * 8) + " dots");
}

// FS q n: the data hook sees each image's head (an empty chunk at offset 0)
// and then its raster.
void NvImageData(CommandContext& ctx, const Command& c, std::span<const uint8_t> chunk, uint64_t offset) {
  PendingDefinitions& p = ctx.Pending();
  if (c.block == 0 && offset == 0 && chunk.empty()) {
    p.logos.clear();
    p.logoBytes = 0;
  }
  if (offset == 0 && chunk.empty()) {
    NvLogo logo;
    logo.widthBytes = static_cast<uint16_t>(c.blockHead[0] | (c.blockHead[1] << 8));
    logo.heightBytes = static_cast<uint16_t>(c.blockHead[2] | (c.blockHead[3] << 8));
    p.logoBytes += uint64_t{8} * logo.widthBytes * logo.heightBytes;
    p.logos.push_back(std::move(logo));
    return;
  }
  // Beyond the NV memory nothing more is kept; the definition is dropped at its end.
  if (p.logoBytes <= kNvLogoCapacity) p.logos.back().raster.insert(p.logos.back().raster.end(), chunk.begin(), chunk.end());
}

void DefineNvImages(CommandContext& ctx, const Command& c) {
  PendingDefinitions& p = ctx.Pending();
  const int n = c[2];
  ctx.Parameters(std::to_string(n) + (n == 1 ? " image" : " images"));
  if (n == 0) {
    ctx.State().logos.clear();
    ctx.Describe("NV images cleared");
    ctx.Persist();
    return;
  }
  std::string sizes;
  for (const NvLogo& logo : p.logos) {
    sizes += (sizes.empty() ? "" : ", ") + Dots(logo.widthBytes * uint64_t{8}, logo.heightBytes * uint64_t{8});
  }
  ctx.Describe(sizes);
  if (p.logoBytes > kNvLogoCapacity) {
    ctx.Note(": dropped, " + std::to_string(p.logoBytes) + " bytes exceed the NV memory of " +
             std::to_string(kNvLogoCapacity) + " bytes");
  } else {
    ctx.State().logos = std::move(p.logos);
    ctx.Persist();
  }
  p.logos.clear();
  p.logoBytes = 0;
}

void PrintNvImage(CommandContext& ctx, const Command& c) {
  const int n = c[2];
  ctx.State().printedLogos.push_back(n);
  ctx.Describe("print NV image " + std::to_string(n));
  const auto& logos = ctx.State().logos;
  if (n < 1 || static_cast<size_t>(n) > logos.size()) ctx.Note(": no such image");
}

// Graphics defined by key code: fn 67 (NV, raster), 68 (NV, columns), 83
// and 84 (download graphics, raster and columns). After the head m fn a kc1
// kc2 b xL xH yL yH come b colour planes, each its colour c and x by y dots;
// every plane is ORed into the rows of the definition being received.
bool DefinesGraphics(int fn) { return fn == 67 || fn == 68 || fn == 83 || fn == 84; }
constexpr size_t kGraphicsHead = 10;

void GraphicsData(CommandContext& ctx, const Command& c, std::span<const uint8_t> chunk, uint64_t offset) {
  KeepDataHead(ctx, c, chunk, offset);
  PendingDefinitions& p = ctx.Pending();
  const std::vector<uint8_t>& d = p.dataHead;
  for (size_t i = 0; i < chunk.size(); ++i) {
    const uint64_t at = offset + i;
    if (at < kGraphicsHead || !DefinesGraphics(d[1])) continue;
    const int width = d[6] | d[7] << 8, height = d[8] | d[9] << 8;
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    if (at == kGraphicsHead) {
      p.graphics = StoredGraphics{static_cast<uint16_t>(width), static_cast<uint16_t>(height), {}};
      p.graphicsBytes = uint64_t{stride} * static_cast<uint64_t>(height);
      if (p.graphicsBytes <= kGraphicsCapacity) p.graphics.rows.assign(p.graphicsBytes, 0);
    }
    if (p.graphics.rows.empty()) continue;  // beyond the capacity: nothing kept
    const bool raster = d[1] == 67 || d[1] == 83;
    const size_t bands = (static_cast<size_t>(height) + 7) / 8;
    const uint64_t plane = raster ? uint64_t{stride} * static_cast<uint64_t>(height) : uint64_t{bands} * static_cast<uint64_t>(width);
    const uint64_t within = (at - kGraphicsHead) % (plane + 1);
    const uint8_t b = chunk[i];
    if (within == 0 || b == 0) continue;  // a plane's colour byte, or no dots
    const uint64_t k = within - 1;
    if (raster) {
      p.graphics.rows[k] |= b;
      continue;
    }
    const size_t x = static_cast<size_t>(k / bands), band = static_cast<size_t>(k % bands);
    for (int bit = 0; bit < 8; ++bit) {
      const size_t y = band * 8 + static_cast<size_t>(bit);
      if ((b & (0x80 >> bit)) && y < static_cast<size_t>(height)) {
        p.graphics.rows[y * stride + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
      }
    }
  }
}

size_t StoredBytes(const std::map<uint16_t, StoredGraphics>& graphics) {
  size_t n = 0;
  for (const auto& [key, g] : graphics) n += g.rows.size();
  return n;
}

std::string Key(uint8_t kc1, uint8_t kc2) {
  auto one = [](uint8_t k) { return k > 0x20 && k < 0x7F ? std::string(1, static_cast<char>(k)) : std::to_string(k); };
  return "key " + one(kc1) + one(kc2);
}

// A whole definition by key code: stored in the NV memory (and saved) or as download graphics.
void StoreGraphics(CommandContext& ctx, const Command& c) {
  PendingDefinitions& p = ctx.Pending();
  const std::vector<uint8_t>& d = p.dataHead;
  const bool nv = d[1] == 67 || d[1] == 68;
  const int planes = d[5] >= 49 ? d[5] - 48 : d[5];
  const uint64_t plane = d[1] == 67 || d[1] == 83 ? uint64_t{(p.graphics.width + 7u) / 8u} * p.graphics.height
                                                   : uint64_t{(p.graphics.height + 7u) / 8u} * p.graphics.width;
  auto& store = nv ? ctx.State().nvGraphics : ctx.State().downloadGraphics;
  const uint16_t key = GraphicsKey(d[3], d[4]);
  if (planes < 1 || c.dataLength != kGraphicsHead + static_cast<uint64_t>(planes) * (plane + 1)) {
    return ctx.Note(": not stored, its data is not " + std::to_string(std::max(planes, 1)) + " colour planes of " +
                    std::to_string(plane) + " bytes");
  }
  const auto old = store.find(key);
  const size_t others = StoredBytes(store) - (old == store.end() ? 0 : old->second.rows.size());
  if (p.graphics.rows.empty() || others + p.graphics.rows.size() > kGraphicsCapacity) {
    return ctx.Note(": dropped, beyond the " + std::to_string(kGraphicsCapacity) + " bytes of graphics memory");
  }
  ctx.Note(", " + Key(d[3], d[4]));
  store[key] = std::move(p.graphics);
  p.graphics = StoredGraphics{};
  if (nv) ctx.Persist();
}

// fn 65, 66 (NV) and 81, 82 (download): all deleted ("CLR"), or the one of a key.
void DeleteGraphics(CommandContext& ctx, const std::vector<uint8_t>& d) {
  const bool nv = d[1] == 65 || d[1] == 66;
  auto& store = nv ? ctx.State().nvGraphics : ctx.State().downloadGraphics;
  if (d[1] == 65 || d[1] == 81) {
    if (d.size() >= 5 && d[2] == 'C' && d[3] == 'L' && d[4] == 'R') store.clear();
  } else if (d.size() >= 4) {
    ctx.Note(", " + Key(d[2], d[3]) + (store.erase(GraphicsKey(d[2], d[3])) ? "" : ": no such graphics"));
  }
  if (nv) ctx.Persist();
}

// GS ( L / GS 8 L m fn ...: graphics, named by their function.
void Graphics(CommandContext& ctx, const Command& c) {
  const std::vector<uint8_t>& d = ctx.Pending().dataHead;
  if (d.size() < 2) return ctx.Describe("graphics: no function");
  const int fn = d[1];
  if (DefinesGraphics(fn) && d.size() >= kGraphicsHead) StoreGraphics(ctx, c);
  if ((fn == 65 || fn == 66 || fn == 81 || fn == 82)) DeleteGraphics(ctx, d);
  if ((fn == 69 || fn == 85) && d.size() >= 4) {
    const auto& store = fn == 69 ? ctx.State().nvGraphics : ctx.State().downloadGraphics;
    ctx.Note(", " + Key(d[2], d[3]) + (store.count(GraphicsKey(d[2], d[3])) ? "" : ": no such graphics"));
  }
  auto size = [&](size_t at) {
    return d.size() >= at + 4 ? ", " + Dots(d[at] | (d[at + 1] << 8), d[at + 2] | (d[at + 3] << 8)) + " dots" : std::string();
  };
  switch (fn) {
    case 48: case 51: case 52: case 64: case 80:
      ctx.Describe("graphics: transmit capacity or key codes");
      return ctx.Note(": not answered");
    case 49: return ctx.Describe("graphics: dot density");
    case 50: return ctx.Describe("graphics: print the graphics buffer");
    case 65: return ctx.Describe("graphics: delete all NV graphics");
    case 66: return ctx.Describe("graphics: delete NV graphics");
    case 67: return ctx.Describe("graphics: define NV graphics (raster)" + size(6));
    case 68: return ctx.Describe("graphics: define NV graphics (columns)" + size(6));
    case 69: return ctx.Describe("graphics: print NV graphics");
    case 81: return ctx.Describe("graphics: delete all download graphics");
    case 82: return ctx.Describe("graphics: delete download graphics");
    case 83: return ctx.Describe("graphics: define download graphics (raster)" + size(6));
    case 84: return ctx.Describe("graphics: define download graphics (columns)" + size(6));
    case 85: return ctx.Describe("graphics: print download graphics");
    case 112: return ctx.Describe("graphics: store in the graphics buffer (raster)" + size(6));
    case 113: return ctx.Describe("graphics: store in the graphics buffer (columns)" + size(6));
    default: return ctx.Describe("graphics: function " + std::to_string(fn));
  }
}

// --- how they show on the page ---

// GS v 0 m and GS Q 0 m: the image of the data, m its size.
void DrawRasterImage(PageContext& page, const Command& c) {
  page.PrintImage(SizeWidthScale(c[3]), SizeHeightScale(c[3]), "image");
}

// ESC * m: m 0 and 1 eight dots, each three rows high; m 0 and 32 each dot two columns wide.
void DrawColumnImage(PageContext& page, const Command& c) {
  const uint8_t m = c[2];
  page.AddImageToLine(m == 0 || m == 32 ? 2 : 1, m < 32 ? 3 : 1);
}

void DrawBitImage(PageContext& page, const Command& c) {
  const BitImage& bits = page.State().bitImage;
  if (bits.columns.empty()) return;
  page.PrintStoredImage(bits.columns, bits.widthBytes * 8, bits.heightBytes, SizeWidthScale(c[2]),
                        SizeHeightScale(c[2]), "bit image");
}

void DrawNvImage(PageContext& page, const Command& c) {
  const auto& logos = page.State().logos;
  const int n = c[2];
  if (n < 1 || static_cast<size_t>(n) > logos.size()) return;
  const NvLogo& logo = logos[static_cast<size_t>(n - 1)];
  page.PrintStoredImage(logo.raster, logo.widthBytes * 8, logo.heightBytes, SizeWidthScale(c[3]),
                        SizeHeightScale(c[3]), "NV image");
}

// GS ( L / GS 8 L: fn 112 and 113 fill the graphics buffer (bx, by 2: each
// dot doubled), fn 50 prints it.
void DrawGraphics(PageContext& page, const Command&) {
  const std::span<const uint8_t> d = page.DataHead();
  if (d.size() < 2) return;
  const uint8_t fn = d[1];
  if (fn == 112 || fn == 113) {
    return page.StoreGraphics(d.size() > 3 && d[3] == 2 ? 2 : 1, d.size() > 4 && d[4] == 2 ? 2 : 1);
  }
  if (fn == 50) return page.PrintGraphics();
  // fn 69, 85 m fn kc1 kc2 x y: the graphics of the key, x and y 1 or 2 times as large.
  if ((fn == 69 || fn == 85) && d.size() >= 6) {
    const auto& store = fn == 69 ? page.State().nvGraphics : page.State().downloadGraphics;
    const auto it = store.find(GraphicsKey(d[2], d[3]));
    if (it == store.end()) return;
    const StoredGraphics& g = it->second;
    page.PrintStoredRaster(g.rows, g.width, g.height, d[4] == 2 ? 2 : 1, d[5] == 2 ? 2 : 1,
                           fn == 69 ? "NV graphics" : "download graphics");
  }
}

// GS ( L / GS 8 L m fn a bx by c xL xH yL yH, then the dots: raster (fn 112)
// or columns (fn 113), x by y dots.
constexpr ImageGeometry kGraphicsImage = ImageAfterHead(10, 1, 112, 113, DataU16(6), DataU16(8));

constexpr CommandRow kRows[] = {
    {.prefix = kGs, .code = 'v', .selector = Sel('0'), .length = Counted(8, HeadU16(4), HeadU16(6)),
     .name = "print raster image", .run = RasterImage, .flags = kShowSelectorChar, .page = PageEffect::kPrint,
     .render = DrawRasterImage, .image = ImageInRows(HeadU16(4), 8, HeadU16(6)),
     .sample = escpos::RasterImage(escpos::kRasterNormal, 2, 3) + escpos::Sequence{1, 2, 3, 4, 5, 6}},
    {.prefix = kGs, .code = '*', .length = Counted(4, HeadByte(2), HeadByte(3), 8),
     .name = "define downloaded bit image", .run = DefineBitImage, .data = BitImageData,
     .page = PageEffect::kState,
     .sample = escpos::DefineBitImage(1, 1) + escpos::Sequence{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
    {.prefix = kGs, .code = '/', .length = Fixed(3), .name = "print downloaded bit image", .run = PrintBitImage,
     .page = PageEffect::kPrint, .render = DrawBitImage, .sample = escpos::PrintBitImage(escpos::kBitImageQuadruple)},
    {.prefix = kEsc, .code = '*', .selector = SelRange(0, 1), .length = Counted(5, HeadU16(3)),
     .name = "bit image", .run = ColumnImage, .page = PageEffect::kPrint, .render = DrawColumnImage,
     .image = ImageInColumns(HeadU16(3), {}, 8), .sample = "\x1B*\x01\x03\x00\x01\x02\x03"sv},
    {.prefix = kEsc, .code = '*', .selector = SelRange(32, 33), .length = Counted(5, HeadU16(3), {}, 3),
     .name = "bit image", .run = ColumnImage, .page = PageEffect::kPrint,
     .render = DrawColumnImage, .image = ImageInColumns(HeadU16(3), {}, 24),
     .sample = "\x1B*\x21\x02\x00\x01\x02\x03\x04\x05\x06"sv},
    // FS q n, then per image xL xH yL yH and 8 * x * y raster bytes.
    {.prefix = kFs, .code = 'q', .length = Blocks(3, HeadByte(2), 4, BlockU16(0), BlockU16(2), 8),
     .name = "define NV images", .run = DefineNvImages, .data = NvImageData, .page = PageEffect::kState,
     .sample = escpos::DefineNvImages(2) + escpos::NvImageHead(1, 1) + escpos::Sequence("12345678") +
               escpos::NvImageHead(1, 2) + escpos::Sequence("1234567812345678")},
    {.prefix = kFs, .code = 'p', .length = Fixed(4), .name = "print NV image", .run = PrintNvImage,
     .page = PageEffect::kPrint, .render = DrawNvImage, .sample = escpos::PrintNvImage(1, escpos::kNvImageNormal)},
    {.prefix = kGs, .code = '(', .selector = Sel('L'), .length = Counted(5, HeadU16(3)), .name = "graphics",
     .run = Graphics, .data = GraphicsData, .flags = kShowSelectorChar | kShowHeldData, .page = PageEffect::kPrint,
     .render = DrawGraphics, .image = kGraphicsImage, .sample = "\x1D(L\x02\x00\x30\x32"sv},
    {.prefix = kGs, .code = '8', .selector = Sel('L'), .length = Counted(7, HeadU32(3)), .name = "graphics",
     .run = Graphics, .data = GraphicsData, .flags = kShowSelectorChar | kShowHeldData, .page = PageEffect::kPrint,
     .render = DrawGraphics, .image = kGraphicsImage, .sample = "\x1D" "8L\x02\x00\x00\x00\x30\x32"sv},
    // GS Q 0 m xL xH yL yH: x columns of y bytes (variable vertical size bit image).
    {.prefix = kGs, .code = 'Q', .selector = Sel('0'), .length = Counted(8, HeadU16(4), HeadU16(6)),
     .name = "variable vertical size bit image", .flags = kShowSelectorChar, .page = PageEffect::kPrint,
     .render = DrawRasterImage, .image = ImageInColumns(HeadU16(4), HeadU16(6), 8),
     .sample = "\x1DQ0\x00\x02\x00\x01\x00\x81\x42"sv},
};

}  // namespace

std::span<const CommandRow> ImageCommands() { return kRows; }

}  // namespace tovek::vprinter
