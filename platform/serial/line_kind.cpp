// Which kind of device a device path names; whether it can be opened now.
#include "platform/serial/line_kind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/serial/line_device.h"

namespace tovek {
namespace {

// Paths are sorted by prefix into network, USB or tty names, and a probe then tries the named
// device and lets it go again. A file is checked with stat, open, a kind check and a lock, while a
// network printer gets a real connection attempt. When either is refused, the helpers here search
// /proc for the processes holding the file or the lock socket, so that the answer can name them.
constexpr std::string_view kUsbPrefix = "usblp:";
constexpr std::string_view kUsbFolder = "/dev/usb/lp";

// substr clamps to the text's length, so a text shorter than the prefix compares unequal and needs
// no length check.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The literal prefix matches even while the printer is unplugged; a link has to resolve, so a
// dangling one returns false and ParseLineDevice takes it for a tty.
bool IsUsbPrinterPath(const std::string& path) {
  if (StartsWith(path, kUsbFolder)) return true;
  // A udev link such as /dev/receipt-printer -> usb/lp0.
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  return !ec && StartsWith(target.string(), kUsbFolder);
}

// "pid 812 (kestrova)" for each process of those this user may look at that
// has a descriptor whose link reads `target` (a file, or "socket:[inode]").
std::string HoldersOf(const std::string& target) {
  std::string holders;
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // ProbeFile still has its own descriptor open when a refused lock brings it here; without this
    // skip the probing program would list itself as a holder.
    if (pid == std::to_string(getpid())) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = opendir(fds.c_str());
    // Another user's fd folder usually cannot be opened, and a process may end during the walk.
    // Both are passed over, so an empty result means no holder was visible, not that there is
    // none.
    if (!dir) continue;
    bool holds = false;
    while (dirent* fd = readdir(dir)) {
      char link[PATH_MAX];
      const std::string name = fds + "/" + fd->d_name;
      // readlink writes no terminating NUL, so the comparison uses the returned length. The
      // entries "." and ".." are not links, give -1 and fall out at n > 0.
      const ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
      if (n > 0 && std::string_view(link, static_cast<size_t>(n)) == target) {
        holds = true;
        break;
      }
    }
    closedir(dir);
    if (!holds) continue;
    std::string command;
    // The name is optional: if the process has ended by now, the pid is listed alone.
    if (FILE* f = std::fopen(("/proc/" + pid + "/comm").c_str(), "r")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, f)) command = text;
      std::fclose(f);
      while (!command.empty() && (command.back() == '\n')) command.pop_back();
    }
    holders += (holders.empty() ? "" : ", ") + ("pid " + pid) + (command.empty() ? "" : " (" + command + ")");
  }
  closedir(proc);
  return holders;
}

std::string FileHolders(const std::string& path) {
  std::error_code ec;
  // The links in /proc show resolved paths, so a udev link must be resolved first or it would
  // match no descriptor.
  const auto target = std::filesystem::canonical(path, ec);
  return ec ? std::string() : HoldersOf(target.string());
}

// The holders of an abstract socket name, found by its inode in /proc/net/unix.
std::string NameHolders(const std::string& name) {
  FILE* table = std::fopen("/proc/net/unix", "r");
  if (!table) return {};
  std::string holders;
  char line[512];
  while (std::fgets(line, sizeof line, table)) {
    std::string_view text(line);
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // The table shows an abstract name with a leading '@'. For a line ending in "01 34567 @name",
    // the text before " @" ends in the inode, and HoldersOf is asked for "socket:[34567]".
    const size_t at = text.rfind(" @");
    if (at == std::string_view::npos || text.substr(at + 2) != name) continue;
    // Fields: Num RefCount Protocol Flags Type St Inode Path.
    std::string_view rest = text.substr(0, at);
    const size_t space = rest.find_last_of(' ');
    const std::string inode(rest.substr(space == std::string_view::npos ? 0 : space + 1));
    holders = HoldersOf("socket:[" + inode + "]");
    break;
  }
  std::fclose(table);
  return holders;
}

std::string InUseBy(const std::string& holders) {
  return "in use by " + (holders.empty() ? std::string("another program") : holders);
}

// Names the holders of a device that refused to be opened, where this user
// can see them.
std::string InUse(const std::string& path) { return InUseBy(FileHolders(path)); }

LineProbe ProbeFile(const LineDeviceName& name) {
  LineProbe probe{name.kind, false, {}};
  const bool usb = name.kind == LineKind::UsbPrinter;
  struct stat st {};
  if (::stat(name.path.c_str(), &st) != 0) {
    probe.state = errno == ENOENT ? "no such device" : serial_detail::PlainErrnoText(errno);
    return probe;
  }
  // O_NONBLOCK keeps the open from waiting for a modem's carrier, and O_NOCTTY keeps the tty from
  // becoming this process's controlling terminal.
  const int fd = ::open(name.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    if (error == EACCES || error == EPERM)
      probe.state = std::string("permission denied (the device belongs to group ") + (usb ? "lp" : "dialout") +
                    ": is this user in it?)";
    else if (error == EBUSY)
      probe.state = InUse(name.path);
    else
      probe.state = serial_detail::PlainErrnoText(error);
    return probe;
  }
  termios tio{};
  // The first check that fails gives the state, and the lock is tried last. flock is advisory, so
  // it only reveals holders that lock the device too; closing the descriptor releases the lock
  // taken here.
  if (!usb && tcgetattr(fd, &tio) != 0) probe.state = "not a serial line";
  else if (usb && !S_ISCHR(st.st_mode)) probe.state = "not a printer device";
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0) probe.state = InUse(name.path);
  else probe.canOpen = true, probe.state = "free";
  ::close(fd);
  return probe;
}

}  // namespace

Result<LineDeviceName> ParseLineDevice(std::string_view device) {
  // A std::string can carry a NUL, but the system calls stop at it and would open a shorter path
  // than the one named.
  if (device.find('\0') != std::string_view::npos) return Error{{}, "bad device", "the path holds a NUL byte"};
  if (StartsWith(device, serial_detail::kTcpScheme)) return serial_detail::ParseTcpDevice(device);
  if (StartsWith(device, kUsbPrefix)) {
    if (device.size() == kUsbPrefix.size()) return Error{{}, "bad device \"usblp:\"", "no path after usblp:"};
    return LineDeviceName{LineKind::UsbPrinter, std::string(device.substr(kUsbPrefix.size())), {}, 0};
  }
  // Anything else is a device file, named by its full path.
  if (device.empty() || device.front() != '/') {
    return Error{{},
                 "bad device \"" + std::string(device) + "\"",
                 "not a serial line or USB printer (a full path such as /dev/ttyUSB0 or /dev/usb/lp0, or "
                 "usblp:PATH) nor a network printer (tcp://HOST:PORT)"};
  }
  LineDeviceName name;
  name.path = std::string(device);
  name.kind = IsUsbPrinterPath(name.path) ? LineKind::UsbPrinter : LineKind::Tty;
  return name;
}

LineProbe ProbeLineDevice(const std::string& device) {
  const Result<LineDeviceName> name = ParseLineDevice(device);
  if (!name) {
    return LineProbe{StartsWith(device, kUsbPrefix) ? LineKind::UsbPrinter : LineKind::Tcp, false, name.error().Text()};
  }
  if (name->kind != LineKind::Tcp) return ProbeFile(*name);
  // The connection lives until this function returns, and its destructor then closes it and gives
  // the lock name back.
  const serial_detail::OpenedDevice connection = serial_detail::OpenTcp(name->host, name->port, kTcpConnectBoundMs);
  if (connection) return LineProbe{LineKind::Tcp, true, "reachable"};
  // Held by a line of this machine: name the holders where they can be seen.
  const std::string holders = NameHolders(serial_detail::TcpLockName(name->host, name->port));
  return LineProbe{LineKind::Tcp, false, holders.empty() ? connection.error().reason : InUseBy(holders)};
}

}  // namespace tovek
