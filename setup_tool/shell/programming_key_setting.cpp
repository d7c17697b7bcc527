#include "setup_tool/shell/programming_key_setting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "escpos/download.h"
#include "platform/base/raw_file.h"
#include "platform/base/text.h"

namespace kestrova {
namespace {

bool ValidKey(const std::string& key) {
  if (key.size() != escpos::kProgrammingKeyLength) return false;
  for (char c : key) {
    if (c < 'A' || c > 'Z') return false;
  }
  return key.compare(0, 5, key, 5, 5) == 0;
}

}  // namespace

tovek::Result<std::string> ReadProgrammingKey(const tovek::DataRoot& root) {
  const auto path = root.Path() / kConfigFileName;
  std::string key = escpos::kDefaultProgrammingKey;
  auto unreadable = [&](int why) {
    return tovek::Error{
        path.string(), {}, "cannot be read (" + std::string(std::strerror(why)) + "); no programming key"};
  };
  tovek::RawFile f = tovek::OpenRawFile(path, "rb");
  if (!f && errno != ENOENT) return unreadable(errno);
  if (f) {
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
    if (std::ferror(f.get())) return unreadable(errno);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line(tovek::Trim(std::string_view(text).substr(start, end - start)));
      start = end + 1;
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      if (tovek::Trim(line.substr(0, eq)) == kProgrammingKeyEntry) key = std::string(tovek::Trim(line.substr(eq + 1)));
    }
  }
  if (!ValidKey(key)) {
    return tovek::Error{path.string(),
                        {},
                        std::string(kProgrammingKeyEntry) + " \"" + key +
                            "\" is not a programming key (10 capital letters, the last five repeating the first five)"};
  }
  return key;
}

}  // namespace kestrova
