// The data root's system part on Windows: the fixed folder C:\Kestrova, the
// program's own file name, and MoveFileExW without replacing, which places a
// file or folder only where nothing of that name is.
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/dataroot/data_root_native.h"

namespace tovek::dataroot_native {
namespace fs = std::filesystem;

namespace {

std::string SystemText(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

}  // namespace

fs::path DefaultRoot() { return fs::path(L"C:\\Kestrova"); }

fs::path ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

bool CopyBeside(const fs::path& from, const fs::path& target, std::string* temp, std::error_code* ec) {
  temp->clear();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = target.parent_path() / ("." + target.filename().string() + ".seed-" +
                                                         std::to_string(GetCurrentProcessId()) + "-" +
                                                         std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
    std::error_code copied;
    if (fs::copy_file(from, candidate, fs::copy_options::none, copied)) {
      *temp = candidate.string();
      return true;
    }
    if (copied != std::errc::file_exists) {
      *ec = copied;
      return false;
    }
  }
  *ec = std::make_error_code(std::errc::file_exists);
  return false;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

Placed PlaceNewFile(const fs::path& temp, const fs::path& target, std::string* why) {
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return Placed::kPlaced;
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return Placed::kAlreadyThere;
  *why = SystemText(err);
  return Placed::kFailed;
}

Placed PlaceNewFolder(const fs::path& temp, const fs::path& root, std::string* why) {
  // An empty folder in the way goes first; one that is not empty stays.
  RemoveDirectoryW(root.c_str());
  if (MoveFileExW(temp.c_str(), root.c_str(), MOVEFILE_WRITE_THROUGH)) return Placed::kPlaced;
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS || err == ERROR_DIR_NOT_EMPTY)
    return Placed::kAlreadyThere;
  *why = SystemText(err);
  return Placed::kFailed;
}

}  // namespace tovek::dataroot_native
