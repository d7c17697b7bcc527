// The lock programs take to change a shared file in turn: flock on a
// descriptor (the file's own, or that of a lock file or folder beside it),
// waited for on the platform clock up to a bound, so a program that keeps
// it never makes another wait without end. The one who holds it is named
// from /proc/locks where this user can see it.
#pragma once

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/time/tick.h"

namespace tovek {

// How long a change waits for another program's, as the registry does.
inline constexpr uint32_t kFileLockBoundMs = 10000;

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
      if (error) {
        const std::string holders = LockHolders(fd);
        const uint32_t seconds = boundMs / 1000;
        *error = name + ": still locked by " + (holders.empty() ? std::string("another program") : holders) +
                 " after " + (boundMs % 1000 == 0 ? std::to_string(seconds) + " s" : std::to_string(boundMs) + " ms");
      }
      return false;
    }
    SleepMs(std::min(pauseMs, boundMs - waited));
    pauseMs = std::min(pauseMs * 2, uint32_t{10});
  }
  return true;
}

}  // namespace tovek
