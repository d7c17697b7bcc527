// Opening files by their UTF-16 names through the C runtime.
#include "platform/base/raw_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace tovek {
namespace raw_file_detail {

std::FILE* Open(const std::filesystem::path& path, const char* mode) {
  std::wstring wideMode(mode, mode + std::strlen(mode));
  return ::_wfopen(path.c_str(), wideMode.c_str());
}

std::FILE* CreateNew(const std::filesystem::path& path) {
  const int fd = ::_wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  std::FILE* f = fd >= 0 ? ::_fdopen(fd, "r+b") : nullptr;
  if (fd >= 0 && !f) ::_close(fd);
  return f;
}

}  // namespace raw_file_detail

// A file on Windows never makes its reader wait for a writer.
RawFile OpenReadingNoWait(const std::filesystem::path& path, std::string* error) {
  return OpenRawFile(path, "rb", error);
}

}  // namespace tovek
