// The printers file of `kestrova-cli --printers FILE`: one printer a line,
//
//   # store 12
//   front-desk   tcp://10.0.12.31:9100
//   kitchen      COM3                      line=19200,n,8,1
//   back-office  /dev/usb/lp0
//
// a name (letters, digits, ".", "_", "-"), its port (COM1 to COM8, a
// tcp://HOST[:PORT] address, or a device path: usblp:PATH, /dev/usb/lp<n>, a
// tty), then settings of its own as KEY=VALUE: line=SETTINGS (the line
// settings, "115200,n,8,1"). A "#" starts a comment to the end of the line;
// blank lines are skipped. Two lines may not name the same printer or port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/serial_line.h"

namespace kestrova::cli {

struct PrinterEntry {
  std::string name;
  int line = 0;                 // where the file names it
  std::optional<int> comPort;   // COMn as given
  std::string device;           // else the device path
  std::optional<tovek::LineSettings> settings;  // line=
  // "COM3" or the device path, as given.
  std::string Port() const { return comPort ? "COM" + std::to_string(*comPort) : device; }
};

struct PrinterList {
  std::vector<PrinterEntry> printers;
  std::string error;  // "FILE:LINE: what" for the first bad line; empty when read whole
};

// Reads the file's text; `file` names it in the error.
PrinterList ParsePrinterList(std::string_view text, const std::string& file);
// Reads the file; a file that cannot be read is an error naming it.
PrinterList ReadPrinterList(const std::string& path);

}  // namespace kestrova::cli
