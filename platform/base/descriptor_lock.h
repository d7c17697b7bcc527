// The bounded lock of a descriptor, for the Linux sources of the layers
// (file_lock_posix.cpp, the ports file's folder in com_map.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/file_lock.h"

namespace tovek {

// The processes /proc/locks lists as holding a lock on the file of fd:
// "pid 123 (tovek-ports)", several joined by ", "; empty when none is seen.
std::string LockHolders(int fd);

// Takes the exclusive lock on fd, waiting at most boundMs on the platform
// clock. A failure is about name: "<name>: still locked by pid 123
// (tovek-ports) after 10 s" (or "by another program" when the holder cannot
// be seen), or the reason the lock cannot be taken at all.
Status LockExclusiveBounded(int fd, const std::string& name, uint32_t boundMs = kFileLockBoundMs);

}  // namespace tovek
