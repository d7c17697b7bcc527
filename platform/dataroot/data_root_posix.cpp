// The data root's system part on Linux: the XDG data folder, /proc/self/exe,
// link(2) to place a file only where none is, rename(2) over an empty folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/base/unique_file.h"
#include "platform/base/user_folders.h"
#include "platform/dataroot/data_root_native.h"

namespace tovek::dataroot_native {
namespace fs = std::filesystem;

fs::path DefaultRoot() { return fs::path(XdgFolder("XDG_DATA_HOME", ".local/share")) / "Kestrova"; }

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// Copies the file `from` to a new file beside `target` (its name starting
// ".<name>.seed-"), with the permissions the umask gives: 0666, or 0777 for a
// shipped program. *temp gets the new file's path (empty when none was made).
bool CopyBeside(const fs::path& from, const fs::path& target, std::string* temp, std::error_code* ec) {
  temp->clear();
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *ec = std::error_code(errno, std::generic_category());
    return false;
  }
  struct stat st {};
  const mode_t mode = ::fstat(in, &st) == 0 && (st.st_mode & 0111) ? 0777 : 0666;
  const int out = CreateUniqueFile((target.parent_path() / ("." + target.filename().string() + ".seed-")).string(),
                                   mode, temp);
  if (out < 0) {
    *ec = std::error_code(errno, std::generic_category());
    temp->clear();
    ::close(in);
    return false;
  }
  int err = 0;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) err = w < 0 ? errno : EIO;
      else done += w;
    }
    if (err) break;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err) *ec = std::error_code(err, std::generic_category());
  return err == 0;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

Placed PlaceNewFile(const fs::path& temp, const fs::path& target, std::string* why) {
  if (::link(temp.c_str(), target.c_str()) == 0) return Placed::kPlaced;
  std::error_code statusError;
  if (errno == EEXIST || fs::exists(fs::symlink_status(target, statusError))) return Placed::kAlreadyThere;
  // A file system without hard links: rename, still after checking.
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (!ec) return Placed::kPlaced;
  *why = ec.message();
  return Placed::kFailed;
}

Placed PlaceNewFolder(const fs::path& temp, const fs::path& root, std::string* why) {
  if (::rename(temp.c_str(), root.c_str()) == 0) return Placed::kPlaced;
  const int err = errno;
  if (err == ENOTEMPTY || err == EEXIST) return Placed::kAlreadyThere;
  *why = std::strerror(err);
  return Placed::kFailed;
}

}  // namespace tovek::dataroot_native
