// A file replaced whole on Windows: a stream of a new file beside it, by its
// UTF-16 name, moved over the file with MoveFileExW (replacing it, written
// through to the disk).
#include "platform/base/replace_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace tovek {

struct StagedFile::Staging {
  std::string file;
  std::string temp;
  std::ofstream out;
};

namespace {

int Failed(const std::string& name, const char* step, const std::string& reason, std::string* what) {
  if (what) *what = name + ": " + step + ": " + reason;
  return EIO;
}

}  // namespace

StagedFile::StagedFile() : staging_(std::make_unique<Staging>()) {}

StagedFile::~StagedFile() { Abandon(); }

int StagedFile::Open(const std::string& file, std::string* what) {
  Abandon();
  Staging& s = *staging_;
  s.file = file;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  s.temp = file + std::string(kReplaceTempSuffix);
  for (int i = 0; i < 6; ++i) s.temp += kLetters[random() % (sizeof kLetters - 1)];
  s.out.open(std::filesystem::u8path(s.temp), std::ios::binary | std::ios::trunc);
  if (!s.out) {
    const std::string temp = s.temp;
    s.temp.clear();
    return Failed(temp, "cannot create", std::strerror(errno), what);
  }
  return 0;
}

int StagedFile::Write(std::string_view bytes, std::string* what) {
  Staging& s = *staging_;
  if (!s.out.is_open()) return Failed(s.file, "cannot write", "not open", what);
  s.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!s.out) {
    const std::string reason = std::strerror(errno);
    const std::string temp = s.temp;
    Abandon();
    return Failed(temp, "cannot write", reason, what);
  }
  return 0;
}

int StagedFile::Commit(std::string* what) {
  Staging& s = *staging_;
  if (!s.out.is_open()) return Failed(s.file, "cannot replace", "not open", what);
  s.out.flush();
  const bool written = static_cast<bool>(s.out);
  s.out.close();
  if (!written) {
    const std::string reason = std::strerror(errno);
    const std::string temp = s.temp;
    Abandon();
    return Failed(temp, "cannot write", reason, what);
  }
  if (!MoveFileExW(std::filesystem::u8path(s.temp).c_str(), std::filesystem::u8path(s.file).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
    Abandon();
    return Failed(s.file, "cannot replace", reason, what);
  }
  s.temp.clear();
  return 0;
}

void StagedFile::Abandon() {
  Staging& s = *staging_;
  if (s.out.is_open()) s.out.close();
  std::error_code ignored;
  if (!s.temp.empty()) std::filesystem::remove(std::filesystem::u8path(s.temp), ignored);
  s.temp.clear();
}

}  // namespace tovek
