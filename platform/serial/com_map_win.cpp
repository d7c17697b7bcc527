// The COM port map on Windows: COM<n> is the system's port "\\.\COM<n>",
// unless TOVEK_COM<n> names another device (a network printer's
// tcp://HOST:PORT). The ports file of the Linux build has no place here:
// Windows keeps its own map of ports.
#include <string>

#include "platform/base/user_folders.h"
#include "platform/serial/com_map.h"

namespace tovek {

std::optional<ComPortMapping> ResolveComPort(int portNumber) {
  if (portNumber < 1 || portNumber > kMaxComPort) return std::nullopt;
  const std::string variable = "TOVEK_COM" + std::to_string(portNumber);
  if (const char* device = EnvText(variable.c_str())) return ComPortMapping{device, ComPortOrigin::Environment};
  return ComPortMapping{"\\\\.\\COM" + std::to_string(portNumber), ComPortOrigin::Default};
}

}  // namespace tovek
