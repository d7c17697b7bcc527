#include "setup_tool/logos/logo_list_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

namespace kestrova {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Walks the file's text one field at a time.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  int Line() const { return line_; }

  // Skips blank lines and blanks; false at the end of the text.
  bool NextRecord() {
    while (pos_ < text_.size() && (IsBlank(text_[pos_]) || IsLineEnd(text_[pos_]))) {
      if (IsLineEnd(text_[pos_])) SkipLineEnd();
      else ++pos_;
    }
    return pos_ < text_.size();
  }

  struct Field {
    std::string text;
    bool quoted = false;
    char end = 0;  // ',' or '\n' (a line end or the end of the text)
  };

  // The next field, or nothing for an opening quotation mark that is never closed.
  std::optional<Field> Next() {
    Field field;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      const size_t close = text_.find('"', pos_ + 1);
      if (close == std::string_view::npos) return std::nullopt;
      field.text.assign(text_.substr(pos_ + 1, close - pos_ - 1));
      field.quoted = true;
      pos_ = close + 1;
      // A quoted string may hold line ends; the record's line goes on after it.
      for (size_t i = 0; i < field.text.size(); ++i) {
        if (field.text[i] == '\n' || (field.text[i] == '\r' && (i + 1 == field.text.size() || field.text[i + 1] != '\n')))
          ++line_;
      }
      while (pos_ < text_.size() && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
    } else {
      const size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
      size_t end = pos_;
      while (end > start && IsBlank(text_[end - 1])) --end;
      field.text.assign(text_.substr(start, end - start));
    }
    if (pos_ < text_.size() && text_[pos_] == ',') {
      field.end = ',';
      ++pos_;
    } else {
      field.end = '\n';
      if (pos_ < text_.size()) SkipLineEnd();
    }
    return field;
  }

 private:
  void SkipLineEnd() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

template <class T>
std::optional<T> WholeNumber(const FieldReader::Field& field) {
  if (field.quoted || field.text.empty()) return std::nullopt;
  const char* first = field.text.data();
  const char* last = first + field.text.size();
  if (*first == '+') ++first;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(value);
}

constexpr const char* kFieldNames[6] = {"number", "path", "title", "size", "width", "height"};

}  // namespace

bool FitsLogoRecordField(std::string_view text) { return text.find_first_of("\"\r\n") == std::string_view::npos; }

std::string FormatLogoRecord(const LogoRecord& r) {
  return std::to_string(r.number) + ",\"" + r.path + "\",\"" + r.title + "\"," + std::to_string(r.size) + "," +
         std::to_string(r.width) + "," + std::to_string(r.height) + "\r\n";
}

LogoListText ParseLogoList(std::string_view text) {
  LogoListText out;
  FieldReader reader(text);
  while (reader.NextRecord()) {
    const int line = reader.Line();
    auto fail = [&](const std::string& why) {
      out.error = "line " + std::to_string(line) + ": " + why;
      return out;
    };
    FieldReader::Field fields[6];
    for (int i = 0; i < 6; ++i) {
      std::optional<FieldReader::Field> field = reader.Next();
      if (!field) return fail(std::string("the ") + kFieldNames[i] + " field opens a quotation that is never closed");
      if (i < 5 && field->end != ',')
        return fail("the record ends after " + std::to_string(i + 1) + " of its 6 fields");
      if (i == 5 && field->end != '\n') return fail("the record has more than 6 fields");
      fields[i] = std::move(*field);
    }
    LogoRecord record;
    const auto number = WholeNumber<uint8_t>(fields[0]);
    if (!number) return fail("the number field \"" + fields[0].text + "\" is not a whole number from 0 to 255");
    record.number = *number;
    record.path = std::move(fields[1].text);
    record.title = std::move(fields[2].text);
    int32_t* const values[3] = {&record.size, &record.width, &record.height};
    for (int i = 0; i < 3; ++i) {
      const auto value = WholeNumber<int32_t>(fields[3 + i]);
      if (!value)
        return fail(std::string("the ") + kFieldNames[3 + i] + " field \"" + fields[3 + i].text +
                    "\" is not a whole number of 32 bits");
      *values[i] = *value;
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

LogoListFile ReadLogoListFile(const std::filesystem::path& path) {
  LogoListFile file;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    file.missing = true;
    return file;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(status)) {
    file.list.error = path.string() + ": cannot be read: " +
                      (std::filesystem::is_directory(status) ? std::string("it is a folder") : std::strerror(errno));
    return file;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    file.list.error = path.string() + ": cannot be read: " + std::strerror(errno);
    return file;
  }
  file.list = ParseLogoList(text);
  if (!file.list.error.empty()) file.list.error = path.string() + ": " + file.list.error;
  return file;
}

}  // namespace kestrova
