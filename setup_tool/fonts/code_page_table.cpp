#include "platform/base/raw_file.h"
#include "setup_tool/fonts/code_page_table.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/base/replace_file.h"

namespace kestrova {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

CodePageTable DefaultCodePageTable() {
  return {{{"0", "PC437"}, {"1", "katakana"}, {"2", "PC850"}, {"3", "PC860"}, {"4", "PC863"}, {"5", "PC865"}}};
}

std::optional<std::string_view> ItemReader::Next() {
  const size_t n = text_.size();
  // Blanks, and line ends that close no item (empty lines, a line end after a comma).
  while (pos_ < n && (IsBlank(text_[pos_]) || IsLineEnd(text_[pos_]))) ++pos_;
  if (pos_ >= n) return std::nullopt;
  std::string_view item;
  if (text_[pos_] == '"') {
    const size_t start = ++pos_;
    while (pos_ < n && text_[pos_] != '"' && !IsLineEnd(text_[pos_])) ++pos_;
    item = text_.substr(start, pos_ - start);
    while (pos_ < n && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
  } else {
    const size_t start = pos_;
    while (pos_ < n && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
    item = text_.substr(start, pos_ - start);
    while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
  }
  if (pos_ < n && text_[pos_] == ',') {
    ++pos_;
    // A comma at the end of a line ends its item; the line end is no second separator.
    while (pos_ < n && IsBlank(text_[pos_])) ++pos_;
    if (pos_ < n && text_[pos_] == '\r') ++pos_;
    if (pos_ < n && text_[pos_] == '\n') ++pos_;
  }
  return item;
}

size_t ItemReader::Skip(size_t n) {
  size_t skipped = 0;
  while (skipped < n && Next()) ++skipped;
  return skipped;
}

uint8_t StrToVal(std::string_view pair) {
  const int high = pair.size() > 0 ? HexDigit(pair[0]) : 0;
  const int low = pair.size() > 1 ? HexDigit(pair[1]) : 0;
  return static_cast<uint8_t>(high * 16 + low);
}

int PositionValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
      digits = true;
    }
  }
  if (!digits) return 0;
  if (negative) value = -value;
  // nearbyint rounds halves to even in the default rounding mode.
  const double rounded = std::nearbyint(value);
  if (rounded >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (rounded <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}

tovek::Result<std::string> ReadTextFile(const std::string& path) {
  std::string text;
  if (tovek::Status read = tovek::ReadWholeFile(path, &text); !read) return read.error();
  return text;
}

size_t ParseCodePageTable(std::string_view text, CodePageTable& table) {
  ItemReader items(text);
  size_t rows = 0;
  for (CodePageRow& row : table) {
    const auto position = items.Next();
    const auto name = position ? items.Next() : std::nullopt;
    if (!name) break;
    row.position = std::string(*position);
    row.name = std::string(*name);
    ++rows;
  }
  return rows;
}

tovek::Status ReadCodePageTable(const tovek::DataRoot& root, CodePageTable& table, const char* toolPath) {
  const std::string path = root.Resolve(toolPath).string();
  const tovek::Result<std::string> text = ReadTextFile(path);
  if (!text) return text.error().About("The code page table " + text.error().subject);
  const size_t rows = ParseCodePageTable(*text, table);
  if (rows < table.size()) {
    return tovek::Error{{},
                        {},
                        "The code page table " + path + " holds " + std::to_string(rows) + " of its " +
                            std::to_string(table.size()) + " rows; the others show what they showed before"};
  }
  return {};
}

std::string FormatCodePageTable(const CodePageTable& table) {
  std::string text;
  for (const CodePageRow& row : table) text += "\"" + row.position + "\",\"" + row.name + "\"\r\n";
  return text;
}

tovek::Status LockCodePageTables(const tovek::DataRoot& root, tovek::FileChangeLock& lock) {
  return lock.Acquire(root.Resolve(kCodePageTablePath).string());
}

tovek::Status WriteCodePageTable(const tovek::DataRoot& root, const CodePageTable& table, const char* toolPath) {
  const std::string path = root.Resolve(toolPath).string();
  std::string what;
  if (tovek::ReplaceFileContent(path, FormatCodePageTable(table), &what) != 0)
    return tovek::Error{{}, "The code page table cannot be saved", what};
  return {};
}

tovek::Result<std::string> ReadModelName(const tovek::DataRoot& root) {
  const tovek::Result<std::string> text = ReadTextFile(root.Resolve(kModelNamePath).string());
  if (!text) return text.error();
  ItemReader items(*text);
  const auto name = items.Next();
  if (!name) return std::string();
  return std::string(name->substr(0, kModelNameMaxLength));
}

std::optional<std::string> CheckCodePagePositions(const CodePageTable& table) {
  std::array<int, kCodePageRowCount> values{};
  for (int r = 0; r < kCodePageRowCount; ++r) values[r] = PositionValue(table[r].position);
  for (int r = 1; r < kCodePageRowCount; ++r) {
    if (values[r] < 0 || values[r] > 255)
      return std::string(kCodePageRowCaptions[r]) + " Position Error ! The Table No. Should be 0 ~ 255.";
    for (int j = 0; j < kCodePageRowCount; ++j) {
      if (j == r || values[j] != values[r]) continue;
      return std::string("Error !! ") + kCodePageRowCaptions[std::min(r, j)] + " & " +
             kCodePageRowCaptions[std::max(r, j)] + " Position is repeated !!";
    }
  }
  return std::nullopt;
}

std::string CodePageFilePath(const std::string& name) { return std::string(kCodePageFolder) + name + ".CP"; }

tovek::Result<std::string> CodePageNameForChosenFile(const tovek::DataRoot& root, const std::string& chosenPath) {
  namespace fs = std::filesystem;
  const fs::path chosen(chosenPath);
  const std::string title = chosen.filename().string();
  const fs::path folder = root.Resolve(kCodePageFolder);
  std::error_code ec;
  const bool inFolder = fs::equivalent(fs::absolute(chosen).parent_path(), folder, ec);
  if (!inFolder) {
    return tovek::Error{{},
                        chosenPath + " is not in the code page folder " + folder.string(),
                        "the download reads its code page files from there"};
  }
  if (title.size() <= 3) return tovek::Error{chosenPath, {}, "the name is too short for a code page file (<name>.CP)"};
  return title.substr(0, title.size() - 3);
}

}  // namespace kestrova
