#include "simulator/render/receipt_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/base/png_libpng.h"

namespace tovek::vprinter {
namespace {

using tovek::PngFailure;

// Eight dots to eight two-bit palette indexes (two bytes, leftmost first).
constexpr std::array<uint16_t, 256> MakeSpread() {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= ((b >> (7 - i)) & 1u) << (14 - 2 * i);
    t[b] = static_cast<uint16_t>(v);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kSpread = MakeSpread();

// Only plain data lives in this frame, so libpng's long jump on an error
// leaves nothing to destroy; the rows are made one at a time.
bool WriteRows(std::FILE* f, const Bitmap& dots, int height, int markRows, PngFailure* failure) {
  png_structp png = tovek::StartPngWriter(failure);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte>* volatile row = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    delete row;
    png_destroy_write_struct(&png, &info);
    if (!failure->message[0]) std::snprintf(failure->message, sizeof failure->message, "cannot write the PNG");
    return false;
  }
  const int width = dots.Width();
  row = new std::vector<png_byte>(2 * dots.Stride() + 1, 0);  // libpng reads the first (width + 3) / 4
  png_init_io(png, f);
  // Speed over size: a receipt is mostly white, runs of equal bytes that
  // run-length matching alone packs well, many times faster than deflate's
  // search for repeats.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_buffer_size(png, 1 << 18);
  // Every index written is one of the three entries: libpng need not check
  // each pixel of each row against the palette.
  png_set_check_for_invalid_index(png, 0);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height + markRows), 2,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[3] = {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {kCutMarkGrey, kCutMarkGrey, kCutMarkGrey}};
  png_set_PLTE(png, info, palette, 3);
  png_write_info(png, info);
  png_byte* out = row->data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = dots.Row(y);
    if (std::all_of(in, in + dots.Stride(), [](uint8_t b) { return b == 0; })) {
      std::fill(row->begin(), row->end(), 0);  // a blank row
      png_write_row(png, out);
      continue;
    }
    for (size_t i = 0; i < dots.Stride(); ++i) {
      const uint16_t v = kSpread[in[i]];
      out[2 * i] = static_cast<png_byte>(v >> 8);
      out[2 * i + 1] = static_cast<png_byte>(v);
    }
    png_write_row(png, out);
  }
  // The cut mark: grey dashes, 8 dots on and 4 off.
  for (int r = 0; r < markRows; ++r) {
    std::fill(row->begin(), row->end(), 0);
    for (int x = 0; x < width; ++x) {
      if (x % 12 < 8) out[x / 4] = static_cast<png_byte>(out[x / 4] | (kPngGrey << (6 - 2 * (x % 4))));
    }
    png_write_row(png, out);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  delete row;
  return true;
}

}  // namespace

bool WriteReceiptPng(const std::string& path, const Bitmap& dots, bool cutMark, std::string* error, uint64_t maxBytes,
                     uint64_t* size) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  if (dots.Width() <= 0) return fail("a receipt without width");
  const int markRows = cutMark ? kCutMarkRows : 0;
  // A receipt with no rows at all (a cut right after a cut) is one blank row.
  Bitmap blank;
  const Bitmap* picture = &dots;
  if (dots.Height() == 0 && markRows == 0) {
    blank = Bitmap(dots.Width(), 1);
    picture = &blank;
  }
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return fail(std::strerror(errno));
  PngFailure failure;
  const bool written = WriteRows(f, *picture, picture->Height(), markRows, &failure);
  const long length = written ? std::ftell(f) : -1;
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!written || !closed || length < 0) {
    std::filesystem::remove(temporary, ec);
    return fail(!written ? failure.message : std::string("cannot close the file"));
  }
  if (size) *size = static_cast<uint64_t>(length);
  if (static_cast<uint64_t>(length) > maxBytes) {
    std::filesystem::remove(temporary, ec);
    return fail("longer than the " + std::to_string(maxBytes) + " bytes left");
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return fail(ec.message());
  }
  return true;
}

}  // namespace tovek::vprinter
