// An owned C stream, and the opening of raw data files as the setup tool's
// jobs open them: for reading and writing, a missing file created empty.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace tovek {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using RawFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path with an fopen mode; on failure nothing, and "path: reason" in *error.
inline RawFile OpenRawFile(const std::filesystem::path& path, const char* mode, std::string* error = nullptr) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f && error) *error = path.string() + ": " + std::strerror(errno);
  return RawFile(f);
}

// Opens path for reading only, creating it empty when missing (a file that
// is there needs read access only). On failure: nothing, and "path: reason"
// in *error.
inline RawFile OpenReadingCreating(const std::filesystem::path& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f && errno == ENOENT) {
    // Created exclusively, so a file that appears meanwhile is never truncated.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      f = ::fdopen(fd, "r+b");
      if (!f) ::close(fd);
    } else if (errno == EEXIST) {
      f = std::fopen(path.c_str(), "rb");
    }
  }
  if (!f && error) *error = path.string() + ": " + std::strerror(errno);
  return RawFile(f);
}

// Opens path for reading and writing, creating it empty when missing. On
// failure: nothing, and "path: reason" in *error.
inline RawFile OpenReadWriteCreating(const std::filesystem::path& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f && errno == ENOENT) f = std::fopen(path.c_str(), "w+b");
  if (!f && error) *error = path.string() + ": " + std::strerror(errno);
  return RawFile(f);
}

}  // namespace tovek
