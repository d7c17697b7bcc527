// The bounded lock on Linux: flock, its holders read from /proc/locks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/descriptor_lock.h"
#include "platform/base/file_lock.h"
#include "platform/time/tick.h"

namespace tovek {

std::string LockHolders(int fd) {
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

Status LockExclusiveBounded(int fd, const std::string& name, uint32_t boundMs) {
  const uint32_t start = TickCount();
  uint32_t pauseMs = 1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Error{name, "cannot lock", std::strerror(errno)};
    const uint32_t waited = TickCount() - start;
    if (waited >= boundMs) return StillLocked(name, LockHolders(fd), boundMs);
    SleepMs(std::min(pauseMs, boundMs - waited));
    pauseMs = std::min(pauseMs * 2, uint32_t{10});
  }
  return {};
}

Status FileChangeLock::Acquire(const std::string& file, uint32_t boundMs) {
  Release();
  const std::string lockFile = file + std::string(kLockFileSuffix);
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    return Error{lockFile, "cannot open the lock", errno == ELOOP ? "it is a symbolic link" : std::strerror(errno)};
  if (Status locked = LockExclusiveBounded(fd, file, boundMs); !locked) {
    ::close(fd);
    return locked;
  }
  lock_ = fd;
  return {};
}

void FileChangeLock::Release() {
  if (lock_ != kNone) ::close(static_cast<int>(lock_));
  lock_ = kNone;
}

}  // namespace tovek
