#pragma once
// Writing PNG files. WriteGray1Png writes a 1-bit greyscale picture on every
// platform: through libpng on Linux (link PNG::PNG), with a small encoder of
// its own on Windows, where Debian has no libpng (the picture is stored
// without compression). On Linux also libpng's error reporting for the
// programs that use it directly: an error becomes a message and a long jump
// back to the writer's setjmp, so a writer keeps only plain data in that
// frame (nothing a jump would leave undestroyed).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)

namespace tovek {
namespace png_detail {

inline uint32_t Crc(const std::vector<uint8_t>& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

inline void Chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  Put32(out, Crc(*out, typeAt));
}

}  // namespace png_detail

// rows: packed 1-bit rows, leftmost pixel in bit 7, 0 black, 1 white.
inline bool WriteGray1Png(std::FILE* f, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& rows,
                          std::string* why) {
  using namespace png_detail;
  std::vector<uint8_t> raw;  // each row after its filter byte 0
  for (const auto& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  std::vector<uint8_t> z = {0x78, 0x01};  // a zlib stream of stored deflate blocks
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n & 0xFF));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n & 0xFF));
    z.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (const uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Put32(&z, (b << 16) | a);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(&header, width);
  Put32(&header, height);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale, deflate, no filter set, no interlace
  Chunk(&out, "IHDR", header);
  Chunk(&out, "IDAT", z);
  Chunk(&out, "IEND", {});
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
    if (why) *why = "cannot write the PNG";
    return false;
  }
  return true;
}

}  // namespace tovek

#else

#include <png.h>

#include <csetjmp>

namespace tovek {

struct PngFailure {
  char message[256] = {};
};

inline void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}

// A write struct whose errors land in `failure`; nullptr, with the message,
// when libpng cannot start one.
inline png_structp StartPngWriter(PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  if (!png) std::snprintf(failure->message, sizeof failure->message, "cannot start the PNG writer");
  return png;
}

namespace png_detail {

// Only plain data lives in this frame, so the long jump of a libpng error
// leaves nothing to destroy.
inline bool WriteGray1Rows(std::FILE* f, png_uint_32 width, png_uint_32 height, png_bytep* rows, PngFailure* failure) {
  png_structp png = StartPngWriter(failure);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (!failure->message[0]) std::snprintf(failure->message, sizeof failure->message, "cannot write the PNG");
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace png_detail

// rows: packed 1-bit rows, leftmost pixel in bit 7, 0 black, 1 white.
inline bool WriteGray1Png(std::FILE* f, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& rows,
                          std::string* why) {
  std::vector<std::vector<uint8_t>> copy = rows;
  std::vector<png_bytep> pointers(copy.size());
  for (size_t r = 0; r < copy.size(); ++r) pointers[r] = copy[r].data();
  PngFailure failure;
  if (png_detail::WriteGray1Rows(f, width, height, pointers.data(), &failure)) return true;
  if (why) *why = failure.message;
  return false;
}

}  // namespace tovek

#endif
