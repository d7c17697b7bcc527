// The COM port map shared by every program of the toolkit.
#include "platform/serial/com_map.h"
#include "platform/base/descriptor_lock.h"
#include "platform/base/replace_file.h"
#include "platform/base/user_folders.h"
#include "platform/base/text.h"
#include "platform/serial/ports_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tovek {
namespace {


bool ReadWhole(const std::string& path, std::string* content, std::string* error) {
  content->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // no file: no entries
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

namespace ports {

std::vector<Line> ParseLines(std::string_view content, std::vector<std::string>* problems) {
  std::vector<Line> lines;
  int number = 0;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    const std::string text(content.substr(0, end));
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    ++number;
    Line line;
    line.text = text;
    const std::string_view body = Trim(text);
    if (!body.empty() && body.front() != '#') {
      const size_t eq = body.find('=');
      const auto port = eq == std::string_view::npos ? std::nullopt : ParseComPortName(body.substr(0, eq));
      const std::string_view device = eq == std::string_view::npos ? std::string_view{} : Trim(body.substr(eq + 1));
      if (port && !device.empty()) {
        line.port = *port;
        line.device = std::string(device);
      } else if (problems) {
        problems->push_back("line " + std::to_string(number) + " is not COM<n>=<device>: \"" +
                            std::string(body) + "\"");
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string FormatLines(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.text + "\n";
  return out;
}

bool ReadPortsText(std::string* content, std::string* error) { return ReadWhole(ComPortsFile(), content, error); }

Line EntryLine(int port, const std::string& device) {
  return Line{"COM" + std::to_string(port) + "=" + device, port, device};
}

int EntryIndex(const std::vector<Line>& lines, int port) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].port == port) return static_cast<int>(i);
  return -1;
}

void SetEntry(std::vector<Line>& lines, int port, const std::string& device) {
  bool placed = device.empty();
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].port != port) {
      ++i;
    } else if (!placed) {
      lines[i++] = EntryLine(port, device);
      placed = true;
    } else {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (!placed) lines.push_back(EntryLine(port, device));
}

bool EditPortsFile(const std::function<bool(std::vector<Line>&, std::string*)>& edit, std::string* error) {
  const std::string path = ComPortsFile();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  namespace fs = std::filesystem;
  const fs::path file(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(folder.string() + ": " + ec.message());

  // Programs that change the map at the same time take turns on the folder's lock.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return fail(folder.string() + ": " + std::strerror(errno));
  struct FolderLock {
    int fd;
    ~FolderLock() { ::close(fd); }
  } folderLock{folderFd};
  std::string why;
  if (!LockExclusiveBounded(folderFd, "the lock of the ports file " + path + " (its folder)", &why))
    return fail("cannot change the ports file: " + why);

  std::string content;
  if (!ReadWhole(path, &content, error)) return false;
  std::vector<Line> lines = ParseLines(content, nullptr);
  if (!edit(lines, error)) return false;
  const std::string out = FormatLines(lines);
  if (out == content) return true;
  if (ReplaceFileContent(path, out, &why) != 0) return fail(why);
  return true;
}

}  // namespace ports

std::string ComPortsFile() {
  if (const char* file = EnvText("TOVEK_PORTS")) return file;
  return ToolkitConfigFolder() + "/ports";
}

std::map<int, std::string> ParseComPortsText(std::string_view text, std::string* error) {
  std::map<int, std::string> entries;
  std::vector<std::string> problems;
  for (const ports::Line& line : ports::ParseLines(text, &problems))
    if (line.port) entries[line.port] = line.device;
  if (error && !problems.empty()) *error = problems.front();
  return entries;
}

std::map<int, std::string> ReadComPortsFile(std::string* error) {
  const std::string path = ComPortsFile();
  std::string content;
  if (!ReadWhole(path, &content, error)) return {};
  std::string problem;
  auto entries = ParseComPortsText(content, &problem);
  if (error && !problem.empty()) *error = path + ": " + problem;
  return entries;
}

std::optional<ComPortMapping> ResolveComPort(int portNumber) {
  if (portNumber < 1 || portNumber > kMaxComPort) return std::nullopt;
  const std::string variable = "TOVEK_COM" + std::to_string(portNumber);
  if (const char* device = EnvText(variable.c_str())) return ComPortMapping{device, ComPortOrigin::Environment};
  const auto entries = ReadComPortsFile();
  if (auto it = entries.find(portNumber); it != entries.end())
    return ComPortMapping{it->second, ComPortOrigin::PortsFile};
  return ComPortMapping{"/dev/ttyS" + std::to_string(portNumber - 1), ComPortOrigin::Default};
}


bool WriteComPortEntry(int portNumber, const std::string& devicePath, std::string* error, bool* hadEntry) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (portNumber < 1 || portNumber > kMaxComPort)
    return fail("COM" + std::to_string(portNumber) + ": port numbers run from 1 to 255");
  const std::string_view device = Trim(devicePath);
  if (device.find_first_of("\n\r") != std::string_view::npos || device.size() != devicePath.size())
    return fail("\"" + devicePath + "\": a device path cannot start or end with blanks or hold a line break");
  return ports::EditPortsFile(
      [&](std::vector<ports::Line>& lines, std::string*) {
        if (hadEntry) *hadEntry = ports::EntryIndex(lines, portNumber) >= 0;
        ports::ForgetLoans(lines, portNumber);
        ports::SetEntry(lines, portNumber, devicePath);
        return true;
      },
      error);
}

}  // namespace tovek
