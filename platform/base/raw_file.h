// An owned C stream, the opening of raw data files as the setup tool's jobs
// open them for reading (a missing file created empty), and the one way to
// read a whole file. Files are written by replacing them whole
// (replace_file.h), never through a link at their place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace tovek {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using RawFile = std::unique_ptr<std::FILE, FileCloser>;

// What differs between the platforms (raw_file_posix.cpp, raw_file_win.cpp).
namespace raw_file_detail {

// fopen of a path: its UTF-16 name on Windows, its bytes on Linux.
std::FILE* Open(const std::filesystem::path& path, const char* mode);

// Creates path for reading and writing only when it does not exist yet.
std::FILE* CreateNew(const std::filesystem::path& path);

}  // namespace raw_file_detail

// Opens path with an fopen mode; on failure nothing, and "path: reason" in *error.
inline RawFile OpenRawFile(const std::filesystem::path& path, const char* mode, std::string* error = nullptr) {
  std::FILE* f = raw_file_detail::Open(path, mode);
  if (!f && error) *error = path.string() + ": " + std::strerror(errno);
  return RawFile(f);
}

// Opens path for reading only, creating it empty when missing (a file that
// is there needs read access only). On failure: nothing, and "path: reason"
// in *error.
inline RawFile OpenReadingCreating(const std::filesystem::path& path, std::string* error) {
  std::FILE* f = raw_file_detail::Open(path, "rb");
  if (!f && errno == ENOENT) {
    // Created exclusively, so a file that appears meanwhile is never truncated.
    f = raw_file_detail::CreateNew(path);
    if (!f && errno == EEXIST) f = raw_file_detail::Open(path, "rb");
  }
  if (!f && error) *error = path.string() + ": " + std::strerror(errno);
  return RawFile(f);
}

// Opens path for reading without waiting for a writer (a pipe or device
// gives what it has); on failure nothing, and "path: reason" in *error.
RawFile OpenReadingNoWait(const std::filesystem::path& path, std::string* error = nullptr);

// Reads the whole file at path into *out (bytes or text) in large blocks.
// A failure names the file and the reason; *out is empty then.
template <typename Buffer>
Status ReadWholeFile(const std::filesystem::path& path, Buffer* out) {
  out->clear();
  RawFile f = OpenRawFile(path, "rb");
  if (!f) return Error{path.string(), {}, std::strerror(errno)};
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) {
    out->insert(out->end(), reinterpret_cast<const typename Buffer::value_type*>(block),
                reinterpret_cast<const typename Buffer::value_type*>(block) + n);
  }
  if (std::ferror(f.get())) {
    const int why = errno;
    out->clear();
    return Error{path.string(), {}, std::strerror(why)};
  }
  return {};
}

// The whole file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  (void)ReadWholeFile(path, &bytes);
  return bytes;
}

// The whole file as text; empty when it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& path) {
  std::string text;
  (void)ReadWholeFile(path, &text);
  return text;
}

}  // namespace tovek
