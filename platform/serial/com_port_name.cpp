// COM port names and their devices, alike on every platform; where a port's
// device comes from is com_map.cpp (Linux) or com_map_win.cpp (Windows).
#include <charconv>

#include "platform/base/text.h"
#include "platform/serial/com_map.h"

namespace tovek {

std::optional<int> ParseComPortName(std::string_view name) {
  name = Trim(name);
  if (name.size() >= 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm') {
    name.remove_prefix(3);
    name = Trim(name);
  }
  if (name.empty() || name.size() > 3) return std::nullopt;
  int port = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), port);
  if (ec != std::errc() || end != name.data() + name.size() || port < 1 || port > kMaxComPort)
    return std::nullopt;
  return port;
}

std::optional<std::string> ComPortDevice(int portNumber) {
  auto mapping = ResolveComPort(portNumber);
  if (!mapping) return std::nullopt;
  return std::move(mapping->device);
}

std::optional<std::string> ComPortDevice(std::string_view portName) {
  const auto port = ParseComPortName(portName);
  if (!port) return std::nullopt;
  return ComPortDevice(*port);
}

}  // namespace tovek
