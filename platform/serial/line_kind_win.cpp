// Which kind of device a device path names on Windows, and whether it can be
// opened now: tcp://HOST[:PORT] a network printer, a port of the system
// ("\\.\COM1", "COM1") a serial line.
#include <windows.h>

#include "platform/base/text.h"
#include "platform/serial/line_device.h"
#include "platform/serial/line_kind.h"

namespace tovek {

// Device names are read by prefix, and a bare port name is brought to the "\\.\" form before it is
// opened. A probe opens the parsed device through OpenTcp or OpenTty, just as a lasting open
// would, and the result's destructor closes it on return. A refusal therefore carries the opener's
// own reason.
Result<LineDeviceName> ParseLineDevice(std::string_view device) {
  if (device.find('\0') != std::string_view::npos) return Error{{}, "bad device", "the path holds a NUL byte"};
  if (device.substr(0, serial_detail::kTcpScheme.size()) == serial_detail::kTcpScheme)
    return serial_detail::ParseTcpDevice(device);
  // The bare prefix "\\.\" names no port, hence the length check.
  const bool systemPort = device.substr(0, 4) == "\\\\.\\" && device.size() > 4;
  // Setting bit 0x20 folds ASCII capitals to lower case, so "COM1" and "com1" both pass. What
  // follows the three letters is not checked here; opening the port decides.
  const bool comName = device.size() > 3 && (device[0] | 0x20) == 'c' && (device[1] | 0x20) == 'o' &&
                       (device[2] | 0x20) == 'm';
  if (!systemPort && !comName) {
    return Error{{},
                 "bad device \"" + std::string(device) + "\"",
                 "not a serial line (a port such as \\\\.\\COM1) nor a network printer (tcp://HOST:PORT)"};
  }
  LineDeviceName name;
  name.kind = LineKind::Tty;
  // Windows opens COM10 and above only with this prefix: "COM12" becomes "\\.\COM12".
  name.path = systemPort ? std::string(device) : "\\\\.\\" + std::string(device);
  return name;
}

LineProbe ProbeLineDevice(const std::string& device) {
  const Result<LineDeviceName> name = ParseLineDevice(device);
  if (!name) return LineProbe{LineKind::Tty, false, name.error().Text()};
  if (name->kind == LineKind::Tcp) {
    const serial_detail::OpenedDevice connection = serial_detail::OpenTcp(name->host, name->port, kTcpConnectBoundMs);
    return LineProbe{LineKind::Tcp, connection.has_value(), connection ? "reachable" : connection.error().reason};
  }
  const serial_detail::OpenedDevice line = serial_detail::OpenTty(name->path);
  return LineProbe{LineKind::Tty, line.has_value(), line ? "free" : line.error().reason};
}

}  // namespace tovek
