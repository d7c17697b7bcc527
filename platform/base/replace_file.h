// Replacing a file whole: the new content goes to a temporary file beside
// it ("<file>.tmp-XXXXXX"), is flushed to the disk and renamed over the file, so
// a reader sees the old content or the new, never a part, and a writer that dies
// midway leaves the old file. Shared by the layers that keep a file per user.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace tovek {

// The suffix of the temporary file, before its six random characters.
inline constexpr std::string_view kReplaceTempSuffix = ".tmp-";

// Returns 0 when the file holds what produce wrote, else the errno of the step
// that failed, with *what naming the file and the step ("<temp>: cannot write:
// No space left on device"). produce(write) hands the content over in pieces,
// calling write(std::string_view) for each in turn; write returns false once
// a piece could not be written, and produce may stop then. The file keeps its
// permissions; a new one gets 0644 less the umask.
template <typename Produce>
int ReplaceFileWith(const std::string& file, Produce&& produce, std::string* what) {
  std::string temp = file + std::string(kReplaceTempSuffix) + "XXXXXX";
  auto failed = [&](const std::string& name, const char* step, int err) {
    if (what) *what = name + ": " + step + ": " + std::strerror(err);
    return err != 0 ? err : EIO;
  };
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(temp, "cannot create", errno);
  auto abandon = [&](const char* step, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(temp, step, err);
  };
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abandon("cannot set the permissions", errno);
  int writeError = 0;
  auto write = [&](std::string_view bytes) {
    for (size_t done = 0; writeError == 0 && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeError = n == 0 ? EIO : errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    return writeError == 0;
  };
  produce(write);
  if (writeError != 0) return abandon("cannot write", writeError);
  if (::fsync(fd) != 0) return abandon("cannot flush", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return failed(temp, "cannot close", err);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return failed(file, "cannot replace", err);
  }
  // The rename itself reaches the disk with the folder.
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return 0;
}

// The same with the whole content at once.
inline int ReplaceFileContent(const std::string& file, std::string_view bytes, std::string* what) {
  return ReplaceFileWith(file, [&](auto&& write) { write(bytes); }, what);
}

}  // namespace tovek
