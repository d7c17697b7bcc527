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


// Reads the ports file, looks up devices in it and edits it. ParseLines keeps the text of each
// line beside the port and device found in it, so that FormatLines can put comments and lines it
// doesn't understand back unchanged. Lookups read the file afresh each time and take no lock.
// Changes go through EditPortsFile, which holds the folder's lock while it reads, lets a callback
// edit the lines and replaces the file if the text differs. A missing file counts as empty for
// both.
Result<std::string> ReadWhole(const std::string& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return content;  // no file: no entries
    return Error{path, {}, std::strerror(errno)};
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int why = errno;
      ::close(fd);
      return Error{path, {}, std::strerror(why)};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

namespace ports {

std::vector<Line> ParseLines(std::string_view content, std::vector<std::string>* problems) {
  std::vector<Line> lines;
  int number = 0;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    const std::string text(content.substr(0, end));
    // The last line may lack its newline. A newline at the very end starts no further line, so
    // "a\nb" and "a\nb\n" both give two lines.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    ++number;
    Line line;
    line.text = text;
    const std::string_view body = Trim(text);
    if (!body.empty() && body.front() != '#') {
      // Splits at the first '=', so a device path may itself hold one.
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

// Only text is written. Changing a line's port or device alone has no effect on the file;
// EntryLine sets all three together.
std::string FormatLines(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.text + "\n";
  return out;
}

Result<std::string> ReadPortsText() { return ReadWhole(ComPortsFile()); }

Line EntryLine(int port, const std::string& device) {
  return Line{"COM" + std::to_string(port) + "=" + device, port, device};
}

// Searches from the end, because the last line for a port is the one that counts. Port 0 would
// match comment lines, so callers pass a real port number.
int EntryIndex(const std::vector<Line>& lines, int port) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].port == port) return static_cast<int>(i);
  return -1;
}

// The first line of the port takes the new device and its other lines go: COM1=a, a comment,
// COM1=b set to c become COM1=c and the comment.
void SetEntry(std::vector<Line>& lines, int port, const std::string& device) {
  // With an empty device the entry counts as placed from the start, so every line of the port is
  // erased and none is added.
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

Status EditPortsFile(const std::function<void(std::vector<Line>&)>& edit) {
  const std::string path = ComPortsFile();
  namespace fs = std::filesystem;
  const fs::path file(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{folder.string(), {}, ec.message()};

  // Programs that change the map at the same time take turns on the folder's lock.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Error{folder.string(), {}, std::strerror(errno)};
  struct FolderLock {
    int fd;
    // Nothing else here gives up the lock, so it is held until the function returns, after the
    // replacement.
    ~FolderLock() { ::close(fd); }
  } folderLock{folderFd};
  if (Status locked = LockExclusiveBounded(folderFd, "the lock of the ports file " + path + " (its folder)"); !locked)
    return locked.error().Within("cannot change the ports file");

  // Read only once the lock is held; an earlier read could miss another program's change, and the
  // write below would undo it.
  Result<std::string> content = ReadWhole(path);
  if (!content) return content.error();
  std::vector<Line> lines = ParseLines(*content, nullptr);
  edit(lines);
  const std::string out = FormatLines(lines);
  if (out == *content) return {};
  // The replacement's text names the file and the step that failed.
  std::string why;
  if (ReplaceFileContent(path, out, &why) != 0) return Error{{}, {}, why};
  return {};
}

}  // namespace ports

std::string ComPortsFile() {
  if (const char* file = EnvText("TOVEK_PORTS")) return file;
  return ToolkitConfigFolder() + "/ports";
}

ComPortEntries ParseComPortsText(std::string_view text) {
  ComPortEntries read;
  std::vector<std::string> problems;
  // Later lines overwrite earlier ones in the map, in keeping with EntryIndex.
  for (const ports::Line& line : ports::ParseLines(text, &problems))
    if (line.port) read.entries[line.port] = line.device;
  if (!problems.empty()) read.problem = Error{{}, {}, problems.front()};
  return read;
}

ComPortEntries ReadComPortsFile() {
  const std::string path = ComPortsFile();
  Result<std::string> content = ReadWhole(path);
  if (!content) return {{}, content.error()};
  ComPortEntries read = ParseComPortsText(*content);
  if (read.problem) read.problem = read.problem->About(path);
  return read;
}

std::optional<ComPortMapping> ResolveComPort(int portNumber) {
  if (portNumber < 1 || portNumber > kMaxComPort) return std::nullopt;
  const std::string variable = "TOVEK_COM" + std::to_string(portNumber);
  if (const char* device = EnvText(variable.c_str())) return ComPortMapping{device, ComPortOrigin::Environment};
  // Problems in the file are not passed on here: if it can't be read or the port's line is bad,
  // the port gets its default device.
  const auto entries = ReadComPortsFile().entries;
  if (auto it = entries.find(portNumber); it != entries.end())
    return ComPortMapping{it->second, ComPortOrigin::PortsFile};
  // Serial devices count from 0, so COM1 is /dev/ttyS0.
  return ComPortMapping{"/dev/ttyS" + std::to_string(portNumber - 1), ComPortOrigin::Default};
}


Status WriteComPortEntry(int portNumber, const std::string& devicePath, bool* hadEntry) {
  if (portNumber < 1 || portNumber > kMaxComPort)
    return Error{"COM" + std::to_string(portNumber), {}, "port numbers run from 1 to 255"};
  const std::string_view device = Trim(devicePath);
  // A line break would split the entry in two, and blanks at the ends would be lost when the file
  // is read back.
  if (device.find_first_of("\n\r") != std::string_view::npos || device.size() != devicePath.size())
    return Error{"\"" + devicePath + "\"", {}, "a device path cannot start or end with blanks or hold a line break"};
  return ports::EditPortsFile([&](std::vector<ports::Line>& lines) {
    // Has to look before SetEntry changes the lines. *hadEntry stays untouched if the edit is
    // never reached.
    if (hadEntry) *hadEntry = ports::EntryIndex(lines, portNumber) >= 0;
    // An entry set by hand replaces any loan. A loan record left behind could later put the older
    // device back, if the new one is the same as the lent one.
    ports::ForgetLoans(lines, portNumber);
    ports::SetEntry(lines, portNumber, devicePath);
  });
}

}  // namespace tovek
