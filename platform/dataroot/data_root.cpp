// The setup tool's data root and its seeding with the shipped data.
#include "platform/dataroot/data_root.h"
#include "platform/base/replace_file.h"
#include "platform/base/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace tovek {
namespace fs = std::filesystem;
namespace {

fs::path Absolute(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

std::atomic<unsigned> g_tempCounter{0};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The parts of a path split at either kind of slash, without empty and "." parts.
// False when a part is "..".
bool SplitParts(std::string_view text, std::vector<std::string_view>* parts) {
  while (!text.empty()) {
    size_t end = 0;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view part = text.substr(0, end);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    text.remove_prefix(end < text.size() ? end + 1 : end);
  }
  return true;
}

// True when `path` (normal, absolute) is the root or lies under it.
bool IsUnder(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing slash of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

DataRoot::DataRoot(fs::path explicitRoot) {
  if (!explicitRoot.empty()) root_ = explicitRoot;
  else if (const char* home = EnvText("KESTROVA_HOME")) root_ = home;
  else root_ = fs::path(XdgFolder("XDG_DATA_HOME", ".local/share")) / "Kestrova";
  root_ = Absolute(root_);
}

fs::path DataRoot::Resolve(std::string_view toolPath) const {
  if (toolPath.find('\0') != std::string_view::npos) return {};
  std::string_view rest = toolPath;
  static constexpr std::string_view kPrefix = "C:\\Kestrova";
  if (rest.size() >= kPrefix.size() && EqualsNoCase(rest.substr(0, 2), "C:") && IsSeparator(rest[2]) &&
      EqualsNoCase(rest.substr(3, kPrefix.size() - 3), kPrefix.substr(3)) &&
      (rest.size() == kPrefix.size() || IsSeparator(rest[kPrefix.size()]))) {
    rest.remove_prefix(kPrefix.size());
  } else if (rest.size() >= 2 && rest[1] == ':') {
    return {};  // another drive, or another folder of C:
  } else if (!rest.empty() && IsSeparator(rest[0])) {
    // An absolute path of this machine: fine only inside the root.
    std::vector<std::string_view> parts;
    if (!SplitParts(rest, &parts)) return {};
    fs::path absolute("/");
    for (auto part : parts) absolute /= fs::path(std::string(part));
    return IsUnder(absolute, root_) ? absolute : fs::path();
  }
  std::vector<std::string_view> parts;
  if (!SplitParts(rest, &parts)) return {};
  fs::path result = root_;
  for (auto part : parts) result /= fs::path(std::string(part));
  return result;
}

namespace {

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

std::string TempName(const fs::path& target, const char* what) {
  return "." + target.filename().string() + "." + what + "-" + std::to_string(getpid()) + "-" +
         std::to_string(++g_tempCounter);
}

// Copies the seed tree into the folder `into`, each file the folder lacks:
// copied beside its place and linked into it, so a file that is there is
// always whole and one that appeared meanwhile is kept. *added gets each copied
// file's path relative to `into`.
bool CopyMissing(const fs::path& seedFolder, const fs::path& into, std::vector<fs::path>* added,
                 std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!IsFolder(seedFolder)) return true;  // nothing shipped to copy
  std::error_code ec;
  fs::recursive_directory_iterator it(seedFolder, fs::directory_options::follow_directory_symlink, ec);
  if (ec) return fail("cannot read the shipped data in " + seedFolder.string() + ": " + ec.message());
  std::string firstProblem;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail("cannot read the shipped data in " + seedFolder.string() + ": " + ec.message());
    if (it.depth() > 32) {  // a folder link that loops
      it.disable_recursion_pending();
      continue;
    }
    const fs::path relative = it->path().lexically_relative(seedFolder);
    const fs::path target = into / relative;
    std::error_code statusError;
    if (it->is_directory(statusError)) {
      fs::create_directories(target, statusError);
      if (statusError && firstProblem.empty())
        firstProblem = "cannot create " + target.string() + ": " + statusError.message();
      continue;
    }
    if (!it->is_regular_file(statusError)) continue;
    if (fs::exists(fs::symlink_status(target, statusError))) continue;  // never overwrite
    std::error_code copyError;
    fs::create_directories(target.parent_path(), copyError);
    copyError.clear();
    std::string temp;
    bool placed = false;
    if (CopyBeside(it->path(), target, &temp, &copyError)) {
      if (::link(temp.c_str(), target.c_str()) == 0) {
        placed = true;
      } else if (errno != EEXIST && !fs::exists(fs::symlink_status(target, statusError))) {
        // A file system without hard links: rename, still after checking.
        fs::rename(temp, target, copyError);
        placed = !copyError;
      }
    }
    if (!temp.empty()) ::unlink(temp.c_str());
    if (placed && added) added->push_back(relative);
    if (copyError && firstProblem.empty())
      firstProblem = "cannot copy " + it->path().string() + " to " + target.string() + ": " + copyError.message();
  }
  if (!firstProblem.empty()) return fail(firstProblem);
  return true;
}

}  // namespace

bool DataRoot::IsNew() const {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root_, ec))) return true;
  return fs::is_directory(root_, ec) && fs::is_empty(root_, ec) && !ec;
}

bool DataRoot::Prepare(const fs::path& seedFolder, std::string* error) const {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  auto cannotCreate = [&](const std::string& why) { return fail("cannot create the data folder " + root_.string() + ": " + why); };
  std::error_code ec;
  if (!IsNew()) {
    if (!IsFolder(root_)) return cannotCreate("a file of that name is in the way");
    return true;
  }
  fs::create_directories(root_.parent_path(), ec);
  if (ec || !IsFolder(root_.parent_path())) {
    return cannotCreate(ec ? ec.message() : root_.parent_path().string() + " is not a folder");
  }
  // The whole seed goes into a folder beside the root, which then becomes the
  // root in one rename (also over an empty folder).
  const fs::path temp = root_.parent_path() / TempName(root_, "seeding");
  fs::create_directory(temp, ec);
  if (ec) {
    // An empty folder in a folder we may not write to (a mount point): seed
    // it in place.
    if (IsFolder(root_)) return CopyMissing(seedFolder, root_, nullptr, error);
    return cannotCreate(ec.message());
  }
  std::string problem;
  const bool copied = CopyMissing(seedFolder, temp, nullptr, &problem);
  if (copied && ::rename(temp.c_str(), root_.c_str()) == 0) return true;
  const int why = errno;
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  if (!copied) return fail(problem);
  // Another program made the root meanwhile: it is not new any more.
  if ((why == ENOTEMPTY || why == EEXIST) && IsFolder(root_)) return true;
  return cannotCreate(std::strerror(why));
}

bool DataRoot::AddMissing(const fs::path& seedFolder, std::vector<fs::path>* added, std::string* error) const {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec || !IsFolder(root_)) {
    if (error) {
      *error = "cannot create the data folder " + root_.string() + ": " +
               (ec ? ec.message() : "a file of that name is in the way");
    }
    return false;
  }
  return CopyMissing(seedFolder, root_, added, error);
}

fs::path DefaultSeedFolder() {
  if (const char* seed = EnvText("KESTROVA_SEED")) return Absolute(seed);
  const fs::path exeFolder = ExecutableFolder();
  const fs::path installed = exeFolder.empty() ? fs::path() : (exeFolder / "../share/kestrova").lexically_normal();
  if (IsFolder(installed)) return installed;
  if (!exeFolder.empty() && IsFolder(exeFolder / "data")) return exeFolder / "data";
#ifdef TOVEK_SEED_DIR
  if (IsFolder(TOVEK_SEED_DIR)) return fs::path(TOVEK_SEED_DIR);
#endif
  return installed;
}

}  // namespace tovek
