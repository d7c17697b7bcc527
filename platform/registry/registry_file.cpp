// The registry file of the Linux build: read whole or key by key, cached
// while unchanged, replaced whole under the writers' lock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/replace_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace tovek::reg {

namespace {

std::string Errno(const std::string& what, int err) { return what + ": " + std::strerror(err); }

LONG CodeForErrno(int err) {
  return (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
}

// A writer that cannot get the lock within this time gives up instead of hanging.
constexpr auto kLockTimeout = std::chrono::seconds(10);

}  // namespace

// --- The file --------------------------------------------------------------

namespace {

int64_t RealWallClock() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::atomic<WallClock> g_wallClock{&RealWallClock};

// A file written less than this before it was read may change again within
// the granularity of its times (2 s on the coarsest file systems).
constexpr int64_t kSettledNs = 2000000000;

// What tells one content of the file from another: a writer replaces the file
// (another inode), an editor rewrites it (size or times).
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return Identity{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// The last registry file read, parsed. It lives as long as the process and is
// not torn down at exit: freeing a large tree would cost a command-line call
// more than its lookup.
struct Cache {
  std::mutex mutex;
  std::string file;
  Identity id;
  bool settled = false;  // only a settled file's identity tells its content
  std::shared_ptr<const Snapshot> snapshot;
};
Cache& TheCache() {
  static Cache* cache = new Cache;
  return *cache;
}

// The cached tree while the file is still the one it was read from.
std::shared_ptr<const Snapshot> Cached(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.snapshot && cache.settled && cache.file == file && cache.id == IdentityOf(st)) return cache.snapshot;
  return nullptr;
}

void Remember(const std::string& file, const Identity& id, bool settled, std::shared_ptr<const Snapshot> snapshot) {
  Cache& cache = TheCache();
  std::shared_ptr<const Snapshot> old;
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.file = file;
  cache.id = id;
  cache.settled = settled;
  old = std::exchange(cache.snapshot, std::move(snapshot));
}

// Opens the file for reading: -1 and *exists false when there is none; -1 with
// *failure set when it cannot be opened.
int OpenToRead(const std::string& file, bool* exists, Failure* failure) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  *exists = fd >= 0 || errno != ENOENT;
  if (fd < 0 && *exists)
    *failure = {CodeForErrno(errno) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA,
                Errno(file + ": cannot open", errno)};
  return fd;
}

// Reads the open file into tree; its identity, and whether its times are old
// enough to tell a later change.
bool ReadOpenFile(int fd, const std::string& file, const ReadOptions& options, Tree* tree, Identity* id,
                  bool* settled, Failure* failure) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *failure = {ERROR_INVALID_DATA, Errno(file + ": cannot read", errno)};
    return false;
  }
  *id = IdentityOf(st);
  const int64_t now = g_wallClock.load()();
  *settled = id->mtime < now - kSettledNs && id->ctime < now - kSettledNs;
  if (!options.only) tree->ReserveFor(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
  std::string error;
  if (!ParseRegFile(fd, file, options, tree, &error)) {
    *failure = {ERROR_INVALID_DATA, error};
    return false;
  }
  return true;
}

std::shared_ptr<const Snapshot> Read(const std::string& file, const ReadOptions& options, bool remember,
                                     Failure* failure) {
  bool exists = false;
  const int fd = OpenToRead(file, &exists, failure);
  if (fd < 0) return exists ? nullptr : std::make_shared<Snapshot>();
  auto snap = std::make_shared<Snapshot>();
  Identity id;
  bool settled = false;
  const bool ok = ReadOpenFile(fd, file, options, &snap->tree, &id, &settled, failure);
  ::close(fd);
  if (!ok) return nullptr;
  if (remember) Remember(file, id, settled, snap);
  return snap;
}

std::string Parent(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

bool MakeDirs(const std::string& dir, Failure* failure) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *failure = {ERROR_WRITE_FAULT, dir + ": not a folder"};
    return false;
  }
  if (dir != "/" && dir != "." && !MakeDirs(Parent(dir), failure)) return false;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *failure = {CodeForErrno(errno), Errno(dir + ": cannot create the folder", errno)};
    return false;
  }
  return true;
}

// Holds the writers' lock (flock on "<file>.lock") for its lifetime.
class WriterLock {
 public:
  bool Acquire(const std::string& file, Failure* failure) {
    std::string lockFile = file + ".lock";
    // Never through a link: one would make the lock create or take a file elsewhere.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == ELOOP) {
      *failure = {ERROR_LOCK_VIOLATION, lockFile + ": cannot open the lock file: it is a symbolic link"};
      return false;
    }
    if (fd_ < 0) {
      *failure = {CodeForErrno(errno), Errno(lockFile + ": cannot open the lock file", errno)};
      return false;
    }
    auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        *failure = {ERROR_LOCK_VIOLATION, Errno(lockFile + ": cannot lock", errno)};
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        *failure = {ERROR_LOCK_VIOLATION, lockFile + ": still locked by another writer after 10 s"};
        return false;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    return true;
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  int fd_ = -1;
};

// Writes the tree whole beside the old file and renames it into place, so the
// file is either the old one or the new one, whole.
bool ReplaceFile(const std::string& file, const Tree& tree, Failure* failure) {
  std::string what;
  const int err = ReplaceFileWith(
      file,
      [&](auto&& write) { WriteRegTextTo(tree, [&](std::string_view piece) { return write(piece); }); },
      &what);
  if (err == 0) return true;
  *failure = {CodeForErrno(err), what};
  return false;
}

// Temporary files left by a writer that died mid-write; only called under the lock,
// when no other writer can be using one.
void RemoveStaleTemps(const std::string& file) {
  std::string dir = Parent(file);
  std::string prefix = file.substr(file.find_last_of('/') + 1) + std::string(kReplaceTempSuffix);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

}  // namespace

WallClock SetWallClock(WallClock clock) { return g_wallClock.exchange(clock ? clock : &RealWallClock); }

std::shared_ptr<const Snapshot> Load(Failure* failure) {
  const std::string file = RegistryFile();
  if (auto cached = Cached(file)) return cached;
  ReadOptions options;
  options.allowEmpty = true;
  return Read(file, options, true, failure);
}

std::shared_ptr<const Snapshot> LoadKey(int root, const std::vector<std::string>& path, Failure* failure) {
  const std::string file = RegistryFile();
  if (auto cached = Cached(file)) return cached;
  ReadOptions options;
  options.allowEmpty = true;
  options.keepTrailer = false;
  options.only.emplace(root, path);
  return Read(file, options, false, failure);
}

LONG Modify(const std::function<LONG(Tree&, Failure*)>& change, Failure* failure) {
  const std::string file = RegistryFile();
  if (!MakeDirs(Parent(file), failure)) return failure->code;
  WriterLock lock;
  if (!lock.Acquire(file, failure)) return failure->code;
  bool exists = false;
  const int fd = OpenToRead(file, &exists, failure);
  if (fd < 0 && exists) return failure->code;
  auto snap = std::make_shared<Snapshot>();
  Identity id;
  bool settled = false;
  if (fd >= 0) {
    ReadOptions options;
    options.allowEmpty = true;
    const bool ok = ReadOpenFile(fd, file, options, &snap->tree, &id, &settled, failure);
    ::close(fd);
    if (!ok) return failure->code;
  }
  snap->tree.ResetChanged();
  LONG rc = change(snap->tree, failure);
  if (rc != ERROR_SUCCESS) {
    failure->code = rc;
    return rc;
  }
  if (!exists || snap->tree.Changed()) {
    RemoveStaleTemps(file);
    if (!ReplaceFile(file, snap->tree, failure)) return failure->code;
    settled = false;  // just written: the next reader reads it again
  }
  Remember(file, id, settled, std::move(snap));
  return ERROR_SUCCESS;
}

}  // namespace tovek::reg
