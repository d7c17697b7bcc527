// The setup tool's data root and its seeding with the shipped data.
#include "platform/dataroot/data_root.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/base/user_folders.h"
#include "platform/dataroot/data_root_native.h"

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

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

DataRoot::DataRoot(fs::path explicitRoot) {
  if (!explicitRoot.empty()) root_ = explicitRoot;
  else if (const char* home = EnvText("KESTROVA_HOME")) root_ = home;
  else root_ = dataroot_native::DefaultRoot();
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
    // Another drive, or another folder of C:, unless it is a path of this
    // machine (Windows) inside the root.
    std::vector<std::string_view> parts;
    const fs::path absolute = fs::path(std::string(rest)).lexically_normal();
    if (!absolute.is_absolute() || !SplitParts(rest.substr(2), &parts)) return {};
    return IsUnder(absolute, root_) ? absolute : fs::path();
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

std::string TempName(const fs::path& target, const char* what) {
  return "." + target.filename().string() + "." + what + "-" + std::to_string(dataroot_native::ProcessId()) + "-" +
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
    std::string why;
    if (dataroot_native::CopyBeside(it->path(), target, &temp, &copyError)) {
      placed = dataroot_native::PlaceNewFile(temp, target, &why) == dataroot_native::Placed::kPlaced;
    } else {
      why = copyError.message();
    }
    std::error_code ignored;
    if (!temp.empty()) fs::remove(temp, ignored);
    if (placed && added) added->push_back(relative);
    if (!why.empty() && firstProblem.empty())
      firstProblem = "cannot copy " + it->path().string() + " to " + target.string() + ": " + why;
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
  std::string why;
  const dataroot_native::Placed placed =
      copied ? dataroot_native::PlaceNewFolder(temp, root_, &why) : dataroot_native::Placed::kFailed;
  if (placed == dataroot_native::Placed::kPlaced) return true;
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  if (!copied) return fail(problem);
  // Another program made the root meanwhile: it is not new any more.
  if (placed == dataroot_native::Placed::kAlreadyThere && IsFolder(root_)) return true;
  return cannotCreate(why);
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
  const fs::path exeFolder = dataroot_native::ExecutableFolder();
  const fs::path installed = exeFolder.empty() ? fs::path() : (exeFolder / "../share/kestrova").lexically_normal();
  if (IsFolder(installed)) return installed;
  if (!exeFolder.empty() && IsFolder(exeFolder / "data")) return exeFolder / "data";
#ifdef TOVEK_SEED_DIR
  if (IsFolder(TOVEK_SEED_DIR)) return fs::path(TOVEK_SEED_DIR);
#endif
  return installed;
}

}  // namespace tovek
