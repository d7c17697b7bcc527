// The bounded lock on Windows: LockFileEx on the lock file, which the
// system does not say the holder of.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/base/file_lock.h"
#include "platform/time/tick.h"

namespace tovek {

Status FileChangeLock::Acquire(const std::string& file, uint32_t boundMs) {
  Release();
  const std::string lockFile = file + std::string(kLockFileSuffix);
  auto fail = [&](const std::string& why) { return Error{lockFile, "cannot open the lock", why}; };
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
      return Error{file, "cannot lock", std::system_category().message(static_cast<int>(why))};
    }
    const uint32_t waited = TickCount() - start;
    if (waited >= boundMs) {
      CloseHandle(handle);
      return StillLocked(file, {}, boundMs);
    }
    SleepMs(std::min(pauseMs, boundMs - waited));
    pauseMs = std::min(pauseMs * 2, uint32_t{10});
  }
  lock_ = reinterpret_cast<intptr_t>(handle);
  return {};
}

void FileChangeLock::Release() {
  if (lock_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(lock_));
  lock_ = kNone;
}

}  // namespace tovek
