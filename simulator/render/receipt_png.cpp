#include "simulator/render/receipt_png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "simulator/render/receipt_deflate.h"

namespace tovek::vprinter {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk: its length, type and data, and the CRC of type and data.
void Chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<uint32_t>(crc));
}

// The whole file: a two-bit palette image (white, black, grey) of the dots
// and the cut mark's rows below them.
std::vector<uint8_t> ReceiptPngBytes(const Bitmap& dots, int height, int markRows) {
  const int width = dots.Width();
  std::vector<std::vector<uint8_t>> marks;
  for (int r = 0; r < markRows; ++r) {
    // Grey dashes, 8 dots on and 4 off.
    std::vector<uint8_t> row((static_cast<size_t>(width) + 3) / 4, 0);
    for (int x = 0; x < width; ++x) {
      if (x % 12 < 8) row[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(kPngGrey << (6 - 2 * (x % 4)));
    }
    marks.push_back(std::move(row));
  }
  std::vector<uint8_t> stream;
  DeflateReceiptRows(dots, height, marks, stream);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.reserve(out.size() + stream.size() + 128);
  std::vector<uint8_t> header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height + markRows));
  header.insert(header.end(), {2, 3, 0, 0, 0});  // two bits a dot, a palette; deflate, filters, no interlace
  Chunk(out, "IHDR", header);
  const uint8_t palette[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, static_cast<uint8_t>(kCutMarkGrey), static_cast<uint8_t>(kCutMarkGrey), static_cast<uint8_t>(kCutMarkGrey)};
  Chunk(out, "PLTE", palette);
  Chunk(out, "IDAT", stream);
  Chunk(out, "IEND", {});
  return out;
}

// The picture a receipt's file shows: a receipt with no rows at all (a cut
// right after a cut) is one blank row.
const Bitmap& Picture(const Bitmap& dots, int markRows, Bitmap* blank) {
  if (dots.Height() > 0 || markRows > 0) return dots;
  *blank = Bitmap(dots.Width(), 1);
  return *blank;
}

}  // namespace

Status WriteReceiptPng(const std::string& path, const Bitmap& dots, bool cutMark, uint64_t maxBytes, uint64_t* size) {
  auto fail = [&](std::string why) { return Error{path, {}, std::move(why)}; };
  if (dots.Width() <= 0) return fail("a receipt without width");
  const int markRows = cutMark ? kCutMarkRows : 0;
  Bitmap blank;
  const Bitmap& picture = Picture(dots, markRows, &blank);
  const std::vector<uint8_t> bytes = ReceiptPngBytes(picture, picture.Height(), markRows);
  if (size) *size = bytes.size();
  if (bytes.size() > maxBytes) return fail("longer than the " + std::to_string(maxBytes) + " bytes left");
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return fail(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (!written || !closed) {
    std::filesystem::remove(temporary, ec);
    return fail(std::string("cannot write the file: ") + std::strerror(errno));
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return fail(ec.message());
  }
  return {};
}

bool EncodeReceiptPng(const Bitmap& dots, bool cutMark, std::vector<uint8_t>* png, std::string* error) {
  if (dots.Width() <= 0) {
    if (error) *error = "a receipt without width";
    return false;
  }
  const int markRows = cutMark ? kCutMarkRows : 0;
  Bitmap blank;
  const Bitmap& picture = Picture(dots, markRows, &blank);
  *png = ReceiptPngBytes(picture, picture.Height(), markRows);
  return true;
}

}  // namespace tovek::vprinter
