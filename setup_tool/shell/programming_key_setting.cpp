#include "setup_tool/shell/programming_key_setting.h"

#include <fstream>

#include "platform/base/programming_key.h"

namespace kestrova {
namespace {

std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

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
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (Trim(line.substr(0, eq)) == kProgrammingKeyEntry) key = Trim(line.substr(eq + 1));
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
