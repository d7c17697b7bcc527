// Replacing a file whole: the new content goes to a temporary file beside
// it ("<file>.tmp-XXXXXX"), is flushed to the disk and renamed over the file, so
// a reader sees the old content or the new, never a part, and a writer that dies
// midway leaves the old file. The rename replaces the name itself: a symbolic
// or hard link at the file's place is never written through, whatever it
// leads to. Shared by the layers and jobs that keep a file of their own.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#endif

namespace tovek {

// The suffix of the temporary file, before its six random characters.
inline constexpr std::string_view kReplaceTempSuffix = ".tmp-";

#if defined(_WIN32)

// Returns 0 when the file holds what produce wrote, else an errno-style
// number of the step that failed, with *what naming the file and the step
// ("<temp>: cannot write: ..."). produce(write) hands the content over in
// pieces, calling write(std::string_view) for each in turn; write returns
// false once a piece could not be written. On Windows the temporary file is
// moved over the file with MoveFileExW (replacing it, written through to the
// disk).
template <typename Produce>
int ReplaceFileWith(const std::string& file, Produce&& produce, std::string* what) {
  namespace fs = std::filesystem;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string temp = file + std::string(kReplaceTempSuffix);
  for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
  auto failed = [&](const std::string& name, const char* step, const std::string& reason) {
    if (what) *what = name + ": " + step + ": " + reason;
    return EIO;
  };
  std::ofstream out(fs::u8path(temp), std::ios::binary | std::ios::trunc);
  if (!out) return failed(temp, "cannot create", std::strerror(errno));
  auto write = [&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  };
  produce(write);
  out.flush();
  const bool written = static_cast<bool>(out);
  out.close();
  std::error_code ignored;
  if (!written) {
    fs::remove(fs::u8path(temp), ignored);
    return failed(temp, "cannot write", std::strerror(errno));
  }
  if (!MoveFileExW(fs::u8path(temp).c_str(), fs::u8path(file).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
    fs::remove(fs::u8path(temp), ignored);
    return failed(file, "cannot replace", reason);
  }
  return 0;
}

// The same with the whole content at once.
inline int ReplaceFileContent(const std::string& file, std::string_view bytes, std::string* what) {
  return ReplaceFileWith(file, [&](auto&& write) { write(bytes); }, what);
}

// A file replaced in steps: Open makes the temporary file beside it, Write
// adds bytes, Commit moves it over the file (MoveFileExW, written through);
// Abandon, or the end of the object, removes it and leaves the file as it was.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Abandon(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int Open(const std::string& file, std::string* what) {
    Abandon();
    file_ = file;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    temp_ = file + std::string(kReplaceTempSuffix);
    for (int i = 0; i < 6; ++i) temp_ += kLetters[random() % (sizeof kLetters - 1)];
    out_.open(std::filesystem::u8path(temp_), std::ios::binary | std::ios::trunc);
    if (!out_) return Failed(temp_, "cannot create", std::strerror(errno), what);
    return 0;
  }

  int Write(std::string_view bytes, std::string* what) {
    if (!out_.is_open()) return Failed(file_, "cannot write", "not open", what);
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return Abandoned("cannot write", what);
    return 0;
  }

  int Commit(std::string* what) {
    if (!out_.is_open()) return Failed(file_, "cannot replace", "not open", what);
    out_.flush();
    const bool written = static_cast<bool>(out_);
    out_.close();
    if (!written) return Abandoned("cannot write", what);
    if (!MoveFileExW(std::filesystem::u8path(temp_).c_str(), std::filesystem::u8path(file_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
      Abandon();
      return Failed(file_, "cannot replace", reason, what);
    }
    temp_.clear();
    return 0;
  }

  void Abandon() {
    if (out_.is_open()) out_.close();
    std::error_code ignored;
    if (!temp_.empty()) std::filesystem::remove(std::filesystem::u8path(temp_), ignored);
    temp_.clear();
  }

 private:
  static int Failed(const std::string& name, const char* step, const std::string& reason, std::string* what) {
    if (what) *what = name + ": " + step + ": " + reason;
    return EIO;
  }
  int Abandoned(const char* step, std::string* what) {
    const std::string temp = temp_;
    Abandon();
    return Failed(temp, step, std::strerror(errno), what);
  }

  std::string file_;
  std::string temp_;
  std::ofstream out_;
};

#else

// Creates a new file "<base>XXXXXX" (six random letters and digits) for
// writing, exclusively and never through a link, with the permissions the
// umask gives `mode`. The descriptor, or -1 with errno; *name gets the path.
inline int CreateUniqueFile(const std::string& base, mode_t mode, std::string* name) {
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
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      *name = candidate;
      return fd;
    }
  }
  *name = base + "XXXXXX";
  errno = EEXIST;
  return -1;
}

// A file written in steps and put in place whole by Commit. Until then the
// file keeps its old content; a StagedFile that ends without Commit removes
// its temporary file. Each call returns 0, else the errno of the step that
// failed with *what naming the file and the step ("<temp>: cannot write: No
// space left on device"). The file keeps its permissions (those of the file a
// link there leads to); a new one gets what the umask gives 0666.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Abandon(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int Open(const std::string& file, std::string* what) {
    Abandon();
    file_ = file;
    std::string temp;
    fd_ = CreateUniqueFile(file + std::string(kReplaceTempSuffix), 0666, &temp);
    if (fd_ < 0) return Failed(temp, "cannot create", errno, what);
    temp_ = temp;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd_, st.st_mode & 07777) != 0)
      return Abandoned("cannot set the permissions", what);
    return 0;
  }

  int Write(std::string_view bytes, std::string* what) {
    if (fd_ < 0) return Failed(file_, "cannot write", EBADF, what);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return Abandoned("cannot write", what);
      }
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  // Flushes the bytes to the disk and renames the temporary file over the file.
  int Commit(std::string* what) {
    if (fd_ < 0) return Failed(file_, "cannot replace", EBADF, what);
    if (::fsync(fd_) != 0) return Abandoned("cannot flush", what);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Removed(temp_, "cannot close", errno, what);
    if (::rename(temp_.c_str(), file_.c_str()) != 0) return Removed(file_, "cannot replace", errno, what);
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const size_t slash = file_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file_.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      ::fsync(folderFd);
      ::close(folderFd);
    }
    return 0;
  }

  // Removes the temporary file; the file stays as it was.
  void Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  static int Failed(const std::string& name, const char* step, int err, std::string* what) {
    if (what) *what = name + ": " + step + ": " + std::strerror(err);
    return err != 0 ? err : EIO;
  }
  int Abandoned(const char* step, std::string* what) {
    const int err = errno;
    const std::string temp = temp_;
    Abandon();
    return Failed(temp, step, err, what);
  }
  int Removed(const std::string& name, const char* step, int err, std::string* what) {
    Abandon();
    return Failed(name, step, err, what);
  }

  std::string file_;
  std::string temp_;
  int fd_ = -1;
};

// Returns 0 when the file holds what produce wrote, else the errno of the step
// that failed, with *what naming the file and the step (see StagedFile).
// produce(write) hands the content over in pieces, calling
// write(std::string_view) for each in turn; write returns false once a piece
// could not be written, and produce may stop then.
template <typename Produce>
int ReplaceFileWith(const std::string& file, Produce&& produce, std::string* what) {
  StagedFile staged;
  if (const int err = staged.Open(file, what)) return err;
  int writeError = 0;
  auto write = [&](std::string_view bytes) {
    if (writeError == 0) writeError = staged.Write(bytes, what);
    return writeError == 0;
  };
  produce(write);
  if (writeError != 0) return writeError;
  return staged.Commit(what);
}

// The same with the whole content at once.
inline int ReplaceFileContent(const std::string& file, std::string_view bytes, std::string* what) {
  return ReplaceFileWith(file, [&](auto&& write) { write(bytes); }, what);
}

#endif

}  // namespace tovek
