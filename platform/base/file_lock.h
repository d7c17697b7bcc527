// The lock programs take to change a shared file in turn, waited for on the
// platform clock up to a bound, so a program that keeps it never makes
// another wait without end. On Linux: flock on a descriptor (the file's own,
// or that of a lock file or folder beside it), its holder named from
// /proc/locks where this user can see it. On Windows: LockFileEx on the lock
// file, its holder unnamed.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/time/tick.h"

namespace tovek {

// How long a change waits for another program's, as the registry does.
inline constexpr uint32_t kFileLockBoundMs = 10000;

// "<name>: still locked by <holders> after 10 s" (or "after 250 ms").
inline std::string StillLockedText(const std::string& name, const std::string& holders, uint32_t boundMs) {
  const std::string bound =
      boundMs % 1000 == 0 ? std::to_string(boundMs / 1000) + " s" : std::to_string(boundMs) + " ms";
  return name + ": still locked by " + (holders.empty() ? std::string("another program") : holders) + " after " + bound;
}

#if !defined(_WIN32)

// The processes /proc/locks lists as holding a lock on the file of fd:
// "pid 123 (tovek-ports)", several joined by ", "; empty when none is seen.
inline std::string LockHolders(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return {};
  std::string holders;
  std::vector<long> seen;
  char line[256];
  while (std::fgets(line, sizeof line, locks)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953245 0 EOF"; a waiter's line has "->".
    char kind[16], mode[16], access[16], file[64];
    long pid = 0;
    if (std::strstr(line, "->") || std::sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &pid, file) != 5)
      continue;
    if (std::strcmp(file, id) != 0 || pid <= 0 || std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
    seen.push_back(pid);
    const std::string who = "pid " + std::to_string(pid);
    std::string command;
    if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, comm)) command = text;
      std::fclose(comm);
      while (!command.empty() && command.back() == '\n') command.pop_back();
    }
    holders += (holders.empty() ? "" : ", ") + who + (command.empty() ? "" : " (" + command + ")");
  }
  std::fclose(locks);
  return holders;
}

// Takes the exclusive lock on fd, waiting at most boundMs on the platform
// clock. False with *error "<name>: still locked by pid 123 (tovek-ports)
// after 10 s" (or "by another program" when the holder cannot be seen), or
// the reason the lock cannot be taken at all.
inline bool LockExclusiveBounded(int fd, const std::string& name, std::string* error,
                                 uint32_t boundMs = kFileLockBoundMs) {
  const uint32_t start = TickCount();
  uint32_t pauseMs = 1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      if (error) *error = name + ": cannot lock: " + std::strerror(errno);
      return false;
    }
    const uint32_t waited = TickCount() - start;
    if (waited >= boundMs) {
      if (error) *error = StillLockedText(name, LockHolders(fd), boundMs);
      return false;
    }
    SleepMs(std::min(pauseMs, boundMs - waited));
    pauseMs = std::min(pauseMs * 2, uint32_t{10});
  }
  return true;
}

#endif

// The lock file of a shared file: "<file>.lock" beside it.
inline constexpr std::string_view kLockFileSuffix = ".lock";

// Held while a program reads a shared file, changes what it read and writes
// it back, so programs that change the file take turns and none writes over
// a change it has not read: the exclusive lock of "<file>.lock" (created when
// missing, never through a link), waited for up to a bound on the platform
// clock. The file itself is still replaced whole; the lock file stays, empty.
class FileChangeLock {
 public:
  FileChangeLock() = default;
  ~FileChangeLock() { Release(); }
  FileChangeLock(const FileChangeLock&) = delete;
  FileChangeLock& operator=(const FileChangeLock&) = delete;

  // False with *error naming the file: "<file>: still locked by pid 123
  // (kestrova-cli) after 10 s", or "<file>.lock: cannot open the lock: ..."
  // (a symbolic link there is refused, whatever it leads to). On Windows
  // the holder is "another program".
  bool Acquire(const std::string& file, std::string* error, uint32_t boundMs = kFileLockBoundMs) {
    Release();
    const std::string lockFile = file + std::string(kLockFileSuffix);
#if defined(_WIN32)
    auto fail = [&](const std::string& why) {
      if (error) *error = lockFile + ": cannot open the lock: " + why;
      return false;
    };
    // Opened as itself where a link (a reparse point) stands, never followed.
    const HANDLE handle = CreateFileW(std::filesystem::u8path(lockFile).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(std::system_category().message(static_cast<int>(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(handle);
      return fail("it is a symbolic link");
    }
    const uint32_t start = TickCount();
    uint32_t pauseMs = 1;
    for (;;) {
      OVERLAPPED at{};
      if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
      const DWORD why = GetLastError();
      if (why != ERROR_LOCK_VIOLATION) {
        CloseHandle(handle);
        if (error) *error = file + ": cannot lock: " + std::system_category().message(static_cast<int>(why));
        return false;
      }
      const uint32_t waited = TickCount() - start;
      if (waited >= boundMs) {
        CloseHandle(handle);
        if (error) *error = StillLockedText(file, {}, boundMs);
        return false;
      }
      SleepMs(std::min(pauseMs, boundMs - waited));
      pauseMs = std::min(pauseMs * 2, uint32_t{10});
    }
    handle_ = handle;
    return true;
#else
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (error)
        *error = lockFile + ": cannot open the lock: " +
                 (errno == ELOOP ? std::string("it is a symbolic link") : std::string(std::strerror(errno)));
      return false;
    }
    if (!LockExclusiveBounded(fd, file, error, boundMs)) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    return true;
#endif
  }
  // Lets the next program in; closing the lock file releases the lock.
  void Release() {
#if defined(_WIN32)
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }
#if defined(_WIN32)
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
#else
  bool Held() const { return fd_ >= 0; }
#endif

 private:
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace tovek
