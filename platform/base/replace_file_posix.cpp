// A file replaced whole on Linux: a descriptor of a new file beside it,
// fsync, rename(2) over the name, and fsync of the folder.
#include "platform/base/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/base/unique_file.h"

namespace tovek {

int CreateUniqueFile(const std::string& base, unsigned mode, std::string* name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
      // No entropy yet (early boot): the process, a counter and the time make the name.
      const uint64_t mix = (uint64_t(::getpid()) << 32) ^ (uint64_t(++counter) << 20) ^ uint64_t(::time(nullptr));
      for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    std::string candidate = base;
    for (unsigned char b : bytes) candidate += kLetters[b % (sizeof kLetters - 1)];
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST) {
      *name = candidate;
      return fd;
    }
  }
  *name = base + "XXXXXX";
  errno = EEXIST;
  return -1;
}

struct StagedFile::Staging {
  std::string file;
  std::string temp;
  int fd = -1;
};

namespace {

int Failed(const std::string& name, const char* step, int err, std::string* what) {
  if (what) *what = name + ": " + step + ": " + std::strerror(err);
  return err != 0 ? err : EIO;
}

}  // namespace

StagedFile::StagedFile() : staging_(std::make_unique<Staging>()) {}

StagedFile::~StagedFile() { Abandon(); }

int StagedFile::Open(const std::string& file, std::string* what) {
  Abandon();
  Staging& s = *staging_;
  s.file = file;
  std::string temp;
  s.fd = CreateUniqueFile(file + std::string(kReplaceTempSuffix), 0666, &temp);
  if (s.fd < 0) return Failed(temp, "cannot create", errno, what);
  s.temp = temp;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(s.fd, st.st_mode & 07777) != 0) {
    const int err = errno;
    Abandon();
    return Failed(temp, "cannot set the permissions", err, what);
  }
  return 0;
}

int StagedFile::Write(std::string_view bytes, std::string* what) {
  Staging& s = *staging_;
  if (s.fd < 0) return Failed(s.file, "cannot write", EBADF, what);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(s.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n == 0 ? EIO : errno;
      const std::string temp = s.temp;
      Abandon();
      return Failed(temp, "cannot write", err, what);
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int StagedFile::Commit(std::string* what) {
  Staging& s = *staging_;
  if (s.fd < 0) return Failed(s.file, "cannot replace", EBADF, what);
  if (::fsync(s.fd) != 0) {
    const int err = errno;
    const std::string temp = s.temp;
    Abandon();
    return Failed(temp, "cannot flush", err, what);
  }
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    const std::string temp = s.temp;
    Abandon();
    return Failed(temp, "cannot close", err, what);
  }
  if (::rename(s.temp.c_str(), s.file.c_str()) != 0) {
    const int err = errno;
    Abandon();
    return Failed(s.file, "cannot replace", err, what);
  }
  s.temp.clear();
  // The rename itself reaches the disk with the folder.
  const size_t slash = s.file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : s.file.substr(0, slash);
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return 0;
}

void StagedFile::Abandon() {
  Staging& s = *staging_;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
  s.temp.clear();
}

}  // namespace tovek
