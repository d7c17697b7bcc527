// The COM port map: which device path stands for "COM1" ... "COM8".
//
// Shared by every program of the toolkit. Lookup order for COM<n>:
//   1. the environment variable TOVEK_COM<n> (e.g. TOVEK_COM1=/dev/ttyUSB0);
//   2. the ports file: $TOVEK_PORTS, else $XDG_CONFIG_HOME/tovek/ports, else
//      ~/.config/tovek/ports, with lines "COM1=/dev/ttyUSB0" (# comments);
//   3. /dev/ttyS<n-1>.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tovek {

// The highest COM port number.
inline constexpr int kMaxComPort = 255;

// Device path for port number n (1 based). n outside 1..255 gives nothing.
std::optional<std::string> ComPortDevice(int portNumber);
// Accepts "COM3", "com3", "COM 3" or "3".
std::optional<std::string> ComPortDevice(std::string_view portName);

// Where a port's device path came from.
enum class ComPortOrigin { Environment, PortsFile, Default };
struct ComPortMapping {
  std::string device;
  ComPortOrigin origin = ComPortOrigin::Default;
};
// The device for port n with its origin; nothing for n outside 1..255.
std::optional<ComPortMapping> ResolveComPort(int portNumber);
// The port number of "COM3", "com3", "COM 3" or "3"; nothing for anything else.
std::optional<int> ParseComPortName(std::string_view portName);

// Where the ports file is.
std::string ComPortsFile();
// What a ports file gives: its entries (port number -> device path; a later
// line for a port wins) and the first problem met, a line that is not
// understood ("line 3 is not COM<n>=<device>: ..."; the good lines are still
// there) or why the file cannot be read (no entries then).
struct ComPortEntries {
  std::map<int, std::string> entries;
  std::optional<Error> problem;
};
// The entries of a ports file's text.
ComPortEntries ParseComPortsText(std::string_view text);
// The entries of the ports file; a missing file has none. Its problem names
// the file.
ComPortEntries ReadComPortsFile();
// Sets (or with an empty path removes) one entry of the ports file, atomically.
// *hadEntry says whether the file held an entry for the port before; a removal
// of an entry that was not there leaves the file untouched.
Status WriteComPortEntry(int portNumber, const std::string& devicePath, bool* hadEntry = nullptr);

}  // namespace tovek
