// The lock programs take to change a shared file in turn, waited for on the
// platform clock up to a bound, so a program that keeps it never makes
// another wait without end. On Linux: flock on a descriptor (the file's own,
// or that of a lock file or folder beside it), its holder named from
// /proc/locks where this user can see it (file_lock_posix.cpp,
// descriptor_lock.h). On Windows: LockFileEx on the lock file, its holder
// unnamed (file_lock_win.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tovek {

// How long a change waits for another program's, as the registry does.
inline constexpr uint32_t kFileLockBoundMs = 10000;

// "<name>: still locked by <holders> after 10 s" (or "after 250 ms").
inline Error StillLocked(const std::string& name, const std::string& holders, uint32_t boundMs) {
  const std::string bound =
      boundMs % 1000 == 0 ? std::to_string(boundMs / 1000) + " s" : std::to_string(boundMs) + " ms";
  return Error{name, {}, "still locked by " + (holders.empty() ? std::string("another program") : holders) + " after " + bound};
}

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

  // A failure names the file: "<file>: still locked by pid 123
  // (kestrova-cli) after 10 s", or "<file>.lock: cannot open the lock: ..."
  // (a symbolic link there is refused, whatever it leads to). On Windows
  // the holder is "another program".
  Status Acquire(const std::string& file, uint32_t boundMs = kFileLockBoundMs);
  // Lets the next program in; closing the lock file releases the lock.
  void Release();
  bool Held() const { return lock_ != kNone; }

 private:
  // The open lock file: a descriptor on Linux, a handle on Windows; -1 (the
  // system's invalid handle) when none.
  static constexpr intptr_t kNone = -1;
  intptr_t lock_ = kNone;
};

}  // namespace tovek
