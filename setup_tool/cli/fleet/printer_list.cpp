/*
 * Reads the printers file into entries, one printer to a line: a name, a port and optional
 * settings. ReadPrinterList loads the whole file and ParsePrinterList goes through it line by
 * line, stopping at the first line it cannot accept. The result holds either printers or an error,
 * never both, so callers need to test only the error. Names and ports are each unique within a
 * list.
 */
#include "setup_tool/cli/fleet/printer_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/serial/line_kind.h"

namespace kestrova::cli {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// "COM3", "com3" give 3; COM1 to COM8 only.
std::optional<int> ComNumber(std::string_view word) {
  // Exactly four characters, so "COM10" is no match here and is refused later as comLike.
  if (word.size() != 4) return std::nullopt;
  const std::string_view prefix = word.substr(0, 3);
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'C' (0x43) becomes 'c' (0x63).
  if ((prefix[0] | 0x20) != 'c' || (prefix[1] | 0x20) != 'o' || (prefix[2] | 0x20) != 'm') return std::nullopt;
  if (word[3] < '1' || word[3] > '8') return std::nullopt;
  return word[3] - '0';
}

// Splits at blanks, tabs and '\r', so files with Windows line ends read the same. '#' ends the
// line even inside a word: "desk COM1#old" gives "desk" and "COM1". The fields are views into the
// caller's text and hold no copy.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Makes text from the file fit for an error message: at most 80 bytes, with control characters as
// '?'.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, 80)) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return shown;
}

}  // namespace

PrinterList ParsePrinterList(std::string_view text, const std::string& file) {
  PrinterList list;
  std::map<std::string, int> names, ports;  // where each was named first
  int number = 0;
  auto fail = [&](const std::string& what) {
    // Drops the printers of earlier good lines, so a list with an error is empty.
    list.printers.clear();
    list.error = file + ":" + std::to_string(number) + ": " + what;
    return list;
  };
  while (!text.empty()) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line end takes all that is left, and the loop stops.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find('\0') != std::string_view::npos) return fail("a NUL byte in the line");
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    if (fields.size() < 2) return fail("a printer needs a name and its port, such as \"front-desk tcp://10.0.0.5\"");

    PrinterEntry entry;
    entry.line = number;
    entry.name = std::string(fields[0]);
    if (entry.name.size() > 64) return fail("the name \"" + Shown(entry.name) + "\" is longer than 64 characters");
    for (char c : entry.name) {
      if (!IsNameChar(c)) return fail("the name \"" + Shown(entry.name) + "\" may hold only letters, digits, '.', '_' and '-'");
    }
    if (auto first = names.find(entry.name); first != names.end())
      return fail("the name \"" + entry.name + "\" is already on line " + std::to_string(first->second));

    const std::string_view port = fields[1];
    if (const auto com = ComNumber(port)) {
      entry.comPort = *com;
    } else {
      // Catches "COM9" or "com12" before they are tried as a device, so that the message names the
      // allowed range.
      const bool comLike = port.size() > 3 && (port[0] | 0x20) == 'c' && (port[1] | 0x20) == 'o' && (port[2] | 0x20) == 'm';
      if (comLike) return fail("\"" + Shown(port) + "\" is not COM1 to COM8");
      if (const auto device = tovek::ParseLineDevice(port); !device) return fail(device.error().Text());
      entry.device = std::string(port);
    }
    // Compared in small letters, so ports that differ only in case count as the same one. Names
    // are compared as written: "Desk" and "desk" are two printers.
    std::string key = entry.Port();
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (auto first = ports.find(key); first != ports.end())
      return fail("the port " + entry.Port() + " is already on line " + std::to_string(first->second));

    for (size_t f = 2; f < fields.size(); ++f) {
      const std::string_view setting = fields[f];
      const size_t equals = setting.find('=');
      const std::string_view name = setting.substr(0, equals);
      if (equals == std::string_view::npos || name != "line")
        return fail("\"" + Shown(setting) + "\" is not a setting of a printer (line=SETTINGS)");
      if (entry.settings) return fail("line= is given twice");
      auto settings = tovek::ParseLineSettings(setting.substr(equals + 1));
      if (!settings) return fail(settings.error().Text());
      entry.settings = *settings;
    }
    names.emplace(entry.name, number);
    ports.emplace(key, number);
    list.printers.push_back(std::move(entry));
  }
  // A file of nothing but blanks and comments is an error, so a run never starts with zero
  // printers.
  if (list.printers.empty()) {
    list.error = file + ": no printer in the file";
  }
  return list;
}

PrinterList ReadPrinterList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    PrinterList list;
    list.error = path + ": " + std::strerror(errno);
    return list;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParsePrinterList(text.str(), path);
}

}  // namespace kestrova::cli
