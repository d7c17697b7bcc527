// Bit images and NV images: raster images (GS v 0), the downloaded bit image
// (GS *, printed by GS /), column bit images (ESC *), NV images (FS q stored in
// the printer's non-volatile memory, FS p printed), graphics (GS ( L, GS 8 L).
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

// GS ( L / GS 8 L m fn ...: graphics, named by their function.
void Graphics(CommandContext& ctx, const Command&) {
  const std::vector<uint8_t>& d = ctx.Pending().dataHead;
  if (d.size() < 2) return ctx.Describe("graphics: no function");
  const int fn = d[1];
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
  if (fn == 69 || fn == 85) page.Note("; not drawn: graphics stored by key code are not kept by this renderer");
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
     .run = Graphics, .data = KeepDataHead, .flags = kShowSelectorChar | kShowHeldData, .page = PageEffect::kPrint,
     .render = DrawGraphics, .image = kGraphicsImage, .sample = "\x1D(L\x02\x00\x30\x32"sv},
    {.prefix = kGs, .code = '8', .selector = Sel('L'), .length = Counted(7, HeadU32(3)), .name = "graphics",
     .run = Graphics, .data = KeepDataHead, .flags = kShowSelectorChar | kShowHeldData, .page = PageEffect::kPrint,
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
