// tovek-ports: shows and changes the COM port map.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/serial/com_map.h"

namespace {

constexpr const char* kUsage =
    "Usage: tovek-ports [list]\n"
    "       tovek-ports get COM<n>\n"
    "       tovek-ports set COM<n> DEVICE\n"
    "       tovek-ports unset COM<n>\n"
    "\n"
    "Shows or changes which device stands for each serial port COM1, COM2, ...\n"
    "For COM<n> the toolkit uses, in this order:\n"
    "  the environment variable TOVEK_COM<n> (e.g. TOVEK_COM1=/dev/ttyUSB0),\n"
    "  the entry COM<n>=DEVICE of the ports file,\n"
    "  /dev/ttyS<n-1>.\n"
    "The ports file is $TOVEK_PORTS, else $XDG_CONFIG_HOME/tovek/ports,\n"
    "else ~/.config/tovek/ports.\n"
    "\n"
    "  list               COM1 to COM8 (and any higher entry) with device and origin\n"
    "  get COM<n>         prints the device of one port\n"
    "  set COM<n> DEVICE  writes the entry to the ports file\n"
    "  unset COM<n>       removes the entry from the ports file\n"
    "  -h, --help         shows this text\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "tovek-ports: %s\n%s", problem, kUsage);
  return 2;
}

std::string Origin(const tovek::ComPortMapping& mapping, int port) {
  switch (mapping.origin) {
    case tovek::ComPortOrigin::Environment: return "environment TOVEK_COM" + std::to_string(port);
    case tovek::ComPortOrigin::PortsFile: return "ports file";
    case tovek::ComPortOrigin::Default: return "default";
  }
  return "default";
}

int List() {
  std::string error;
  const auto entries = tovek::ReadComPortsFile(&error);
  if (!error.empty()) std::fprintf(stderr, "tovek-ports: warning: %s\n", error.c_str());
  std::printf("Ports file: %s\n", tovek::ComPortsFile().c_str());
  int last = 8;
  if (!entries.empty() && entries.rbegin()->first > last) last = entries.rbegin()->first;
  for (int port = 1; port <= last; ++port) {
    const auto mapping = tovek::ResolveComPort(port);
    if (!mapping || (port > 8 && mapping->origin == tovek::ComPortOrigin::Default)) continue;
    std::printf("COM%-3d %-24s (%s)\n", port, mapping->device.c_str(), Origin(*mapping, port).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "list";
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "list") {
    if (argc > 2) return Usage("list takes no arguments");
    return List();
  }
  if (command != "get" && command != "set" && command != "unset")
    return Usage(("unknown command \"" + command + "\"").c_str());

  const int wanted = command == "set" ? 4 : 3;
  if (argc != wanted)
    return Usage(command == "set" ? "set needs a port and a device" : (command + " needs a port").c_str());
  const auto port = tovek::ParseComPortName(argv[2]);
  if (!port)
    return Usage(("\"" + std::string(argv[2]) + "\" is not a port name such as COM1 (COM1 to COM255)").c_str());

  if (command == "get") {
    const auto mapping = tovek::ResolveComPort(*port);
    std::printf("%s\n", mapping->device.c_str());
    return 0;
  }
  const std::string device = command == "set" ? argv[3] : "";
  if (command == "set" && device.empty()) return Usage("the device path is empty");
  std::string error;
  if (!tovek::WriteComPortEntry(*port, device, &error)) {
    std::fprintf(stderr, "tovek-ports: %s\n", error.c_str());
    return 1;
  }
  if (command == "set") {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
      std::fprintf(stderr, "tovek-ports: note: %s does not exist now\n", device.c_str());
    std::printf("COM%d = %s (in %s)\n", *port, device.c_str(), tovek::ComPortsFile().c_str());
  } else {
    std::printf("COM%d removed from %s\n", *port, tovek::ComPortsFile().c_str());
  }
  const std::string variable = "TOVEK_COM" + std::to_string(*port);
  if (const char* value = std::getenv(variable.c_str()); value && *value)
    std::fprintf(stderr, "tovek-ports: note: %s=%s overrides the ports file in this environment\n",
                 variable.c_str(), value);
  return 0;
}
