// Which kind of device a device path names on Windows, and whether it can be
// opened now: tcp://HOST[:PORT] a network printer, a port of the system
// ("\\.\COM1", "COM1") a serial line.
#include <windows.h>

#include "platform/base/text.h"
#include "platform/serial/line_device.h"
#include "platform/serial/line_kind.h"

namespace tovek {

std::optional<LineDeviceName> ParseLineDevice(std::string_view device, std::string* error) {
  if (device.find('\0') != std::string_view::npos) {
    if (error) *error = "bad device: the path holds a NUL byte";
    return std::nullopt;
  }
  if (device.substr(0, serial_detail::kTcpScheme.size()) == serial_detail::kTcpScheme)
    return serial_detail::ParseTcpDevice(device, error);
  const bool systemPort = device.substr(0, 4) == "\\\\.\\" && device.size() > 4;
  const bool comName = device.size() > 3 && (device[0] | 0x20) == 'c' && (device[1] | 0x20) == 'o' &&
                       (device[2] | 0x20) == 'm';
  if (!systemPort && !comName) {
    if (error)
      *error = "bad device \"" + std::string(device) +
               "\": not a serial line (a port such as \\\\.\\COM1) nor a network printer (tcp://HOST:PORT)";
    return std::nullopt;
  }
  LineDeviceName name;
  name.kind = LineKind::Tty;
  name.path = systemPort ? std::string(device) : "\\\\.\\" + std::string(device);
  return name;
}

LineProbe ProbeLineDevice(const std::string& device) {
  std::string error;
  const auto name = ParseLineDevice(device, &error);
  if (!name) return LineProbe{LineKind::Tty, false, error};
  std::string why;
  if (name->kind == LineKind::Tcp) {
    auto connection = serial_detail::OpenTcp(name->host, name->port, kTcpConnectBoundMs, &why);
    return LineProbe{LineKind::Tcp, connection != nullptr, connection ? "reachable" : why};
  }
  auto line = serial_detail::OpenTty(name->path, &why);
  return LineProbe{LineKind::Tty, line != nullptr, line ? "free" : why};
}

}  // namespace tovek
