#include "setup_tool/shell/programming_key_setting.h"

#include <fstream>

#include "platform/base/programming_key.h"
#include "platform/base/text.h"

namespace kestrova {
namespace {

bool ValidKey(const std::string& key) {
  if (key.size() != tovek::kProgrammingKeyLength) return false;
  for (char c : key) {
    if (c < 'A' || c > 'Z') return false;
  }
  return key.compare(0, 5, key, 5, 5) == 0;
}

}  // namespace

std::optional<std::string> ReadProgrammingKey(const tovek::DataRoot& root, std::string* error) {
  const auto path = root.Path() / kConfigFileName;
  std::ifstream in(path);
  std::string key = tovek::kDefaultProgrammingKey;
  std::string line;
  while (in && std::getline(in, line)) {
    line = std::string(tovek::Trim(line));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (tovek::Trim(line.substr(0, eq)) == kProgrammingKeyEntry) key = std::string(tovek::Trim(line.substr(eq + 1)));
  }
  if (!ValidKey(key)) {
    if (error) {
      *error = path.string() + ": " + kProgrammingKeyEntry + " \"" + key +
               "\" is not a programming key (10 capital letters, the last five repeating the first five)";
    }
    return std::nullopt;
  }
  return key;
}

}  // namespace kestrova
