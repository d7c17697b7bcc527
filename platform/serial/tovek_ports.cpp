// tovek-ports: shows and changes the COM port map.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/command_line.h"
#include "platform/serial/com_map.h"
#include "platform/serial/com_port_loan.h"
#include "platform/serial/line_kind.h"

namespace {

std::string Origin(const tovek::ComPortMapping& mapping, int port) {
  switch (mapping.origin) {
    case tovek::ComPortOrigin::Environment: return "environment TOVEK_COM" + std::to_string(port);
    case tovek::ComPortOrigin::PortsFile: return "ports file";
    case tovek::ComPortOrigin::Default: return "default";
  }
  return "default";
}

// One port's line: device, kind, origin and, when asked, whether it can be
// opened now.
void ListPort(int port, const tovek::ComPortMapping& mapping, bool probe) {
  const auto name = tovek::ParseLineDevice(mapping.device);
  const char* kind = name ? tovek::LineKindName(name->kind) : "?";
  const std::string origin = "(" + Origin(mapping, port) + ")";
  std::printf("COM%-3d %-24s %-12s %-26s", port, mapping.device.c_str(), kind, origin.c_str());
  if (probe) std::printf("  %s", tovek::ProbeLineDevice(mapping.device).state.c_str());
  std::printf("\n");
}

int List(bool probe) {
  const tovek::ComPortEntries read = tovek::ReadComPortsFile();
  if (read.problem) std::fprintf(stderr, "tovek-ports: warning: %s\n", read.problem->Text().c_str());
  const std::map<int, std::string>& entries = read.entries;
  std::printf("Ports file: %s\n", tovek::ComPortsFile().c_str());
  int last = 8;
  if (!entries.empty() && entries.rbegin()->first > last) last = entries.rbegin()->first;
  for (int port = 1; port <= last; ++port) {
    const auto mapping = tovek::ResolveComPort(port);
    if (!mapping || (port > 8 && mapping->origin == tovek::ComPortOrigin::Default)) continue;
    ListPort(port, *mapping, probe);
  }
  // Ports above the ports file's that only the environment maps.
  for (int port = last + 1; port <= 255; ++port) {
    const auto mapping = tovek::ResolveComPort(port);
    if (mapping && mapping->origin == tovek::ComPortOrigin::Environment) ListPort(port, *mapping, probe);
  }
  return 0;
}

// COM<n> (also com<n>, "COM <n>" or <n>) as its port number.
CLI::Validator PortName() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const auto port = tovek::ParseComPortName(text);
        if (!port) return "\"" + text + "\" is not a port name such as COM1 (COM1 to COM255)";
        text = std::to_string(*port);
        return {};
      },
      "COM<n>", "port name");
}

int Set(int port, const std::string& device) {
  if (!device.empty()) {
    if (const auto name = tovek::ParseLineDevice(device); !name) {
      std::fprintf(stderr, "tovek-ports: %s\n", name.error().Text().c_str());
      return 1;
    }
  }
  bool hadEntry = false;
  if (const tovek::Status written = tovek::WriteComPortEntry(port, device, &hadEntry); !written) {
    std::fprintf(stderr, "tovek-ports: %s\n", written.error().Text().c_str());
    return 1;
  }
  if (!device.empty()) {
    const auto name = tovek::ParseLineDevice(device);
    struct stat st {};
    if (name->kind != tovek::LineKind::Tcp && ::stat(name->path.c_str(), &st) != 0)
      std::fprintf(stderr, "tovek-ports: note: %s does not exist now\n", name->path.c_str());
    std::printf("COM%d = %s, %s (in %s)\n", port, device.c_str(), tovek::LineKindName(name->kind),
                tovek::ComPortsFile().c_str());
  } else if (hadEntry) {
    std::printf("COM%d removed from %s\n", port, tovek::ComPortsFile().c_str());
  } else {
    std::printf("COM%d has no entry in %s: nothing removed\n", port, tovek::ComPortsFile().c_str());
  }
  const std::string variable = "TOVEK_COM" + std::to_string(port);
  if (const char* value = std::getenv(variable.c_str()); value && *value)
    std::fprintf(stderr, "tovek-ports: note: %s=%s overrides the ports file in this environment\n",
                 variable.c_str(), value);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tovek::CommandLine cli("tovek-ports", "Shows or changes which device stands for each serial port COM1, COM2, ...");
  CLI::App& app = cli.App();
  app.footer(
      "For COM<n> the toolkit uses, in this order:\n"
      "  the environment variable TOVEK_COM<n> (e.g. TOVEK_COM1=/dev/ttyUSB0),\n"
      "  the entry COM<n>=DEVICE of the ports file,\n"
      "  /dev/ttyS<n-1>.\n"
      "The ports file is $TOVEK_PORTS, else $XDG_CONFIG_HOME/tovek/ports, else ~/.config/tovek/ports.\n"
      "A DEVICE is a serial line (/dev/ttyUSB0), a USB printer (/dev/usb/lp0, or usblp:PATH for\n"
      "any other name of one) or a network printer's raw port (tcp://192.168.1.50:9100).\n"
      "Without a command: list.");
  int port = 0;
  std::string device;
  CLI::App* list = app.add_subcommand(
      "list", "COM1 to COM8 (and any higher entry) with device, kind, origin and whether it can be opened now");
  bool noProbe = false;
  list->add_flag("--no-probe", noProbe, "does not try the devices (no connection to network printers)");
  CLI::App* get = app.add_subcommand("get", "prints the device of one port");
  get->add_option("PORT", port, "COM<n>")->required()->transform(PortName());
  CLI::App* set = app.add_subcommand("set", "writes the entry to the ports file");
  set->add_option("PORT", port, "COM<n>")->required()->transform(PortName());
  set->add_option("DEVICE", device, "the device, e.g. /dev/ttyUSB0, /dev/usb/lp0 or tcp://192.168.1.50:9100")
      ->required()
      ->check(CLI::Validator([](std::string& d) { return d.empty() ? "the device path is empty" : ""; }, "", ""));
  CLI::App* unset = app.add_subcommand("unset", "removes the entry from the ports file");
  unset->add_option("PORT", port, "COM<n>")->required()->transform(PortName());
  CLI::App* help = app.add_subcommand("help", "shows this text");

  if (auto status = cli.Parse(argc, argv)) return *status;
  // Ports lent to programs that have ended come back first.
  std::vector<std::string> returned;
  if (const tovek::Status settled = tovek::SettleComPortLoans(&returned); !settled)
    std::fprintf(stderr, "tovek-ports: warning: %s\n", settled.error().Text().c_str());
  for (const std::string& line : returned) std::fprintf(stderr, "tovek-ports: %s\n", line.c_str());
  if (help->parsed()) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  if (get->parsed()) {
    const auto mapping = tovek::ResolveComPort(port);
    std::printf("%s\n", mapping->device.c_str());
    return 0;
  }
  if (set->parsed()) return Set(port, device);
  if (unset->parsed()) return Set(port, "");
  return List(!(list->parsed() && noProbe));
}
