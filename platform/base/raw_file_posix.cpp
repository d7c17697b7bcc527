// Opening files by their bytes' names, with POSIX descriptors where fopen
// has no mode for it.
#include "platform/base/raw_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovek {
namespace raw_file_detail {

std::FILE* Open(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* CreateNew(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
  return f;
}

}  // namespace raw_file_detail

RawFile OpenReadingNoWait(const std::filesystem::path& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !f) ::close(fd);
  if (!f && error) *error = path.string() + ": " + std::strerror(errno);
  return RawFile(f);
}

}  // namespace tovek
