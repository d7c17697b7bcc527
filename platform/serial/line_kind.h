// What kind of device a COM port's device path names, and whether it can be
// opened now.
//
// A path is read as:
//   tcp://HOST[:PORT]   a raw TCP connection to a network printer (PORT
//                       defaults to 9100; an IPv6 host goes in brackets:
//                       tcp://[fd00::5]:9100);
//   usblp:PATH          a USB printer-class device at PATH, whatever its name
//                       (a udev link, or a stand-in for tests);
//   /dev/usb/lp<n>      a USB printer-class device (the usblp driver), also
//                       through a link whose target is one;
//   any other full path a serial line (a tty through termios).
// Anything else (a relative path, a word) is none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace tovek {

enum class LineKind { Tty, UsbPrinter, Tcp };

// The raw port of network receipt printers.
inline constexpr uint16_t kRawPrinterPort = 9100;
// How long a connection to a network printer may take to be accepted (on the
// platform clock).
inline constexpr uint32_t kTcpConnectBoundMs = 3000;

struct LineDeviceName {
  LineKind kind = LineKind::Tty;
  std::string path;  // Tty, UsbPrinter: the file to open (without "usblp:")
  std::string host;  // Tcp: name or address (IPv6 without brackets)
  uint16_t port = 0;  // Tcp
};

// Reads a device path as above. Refuses, saying why, a tcp:// address that
// cannot be one, an empty "usblp:", a path that is not a full one or a NUL
// byte.
Result<LineDeviceName> ParseLineDevice(std::string_view device);
// "serial line", "USB printer" or "network".
const char* LineKindName(LineKind kind);

// Whether the device could be opened now, without keeping it: a serial line
// or USB printer that is present, may be opened by this user and is not held
// by another program (the holders it can see are named); a network printer
// that accepts a connection within kTcpConnectBoundMs (closed again at once).
struct LineProbe {
  LineKind kind = LineKind::Tty;
  bool canOpen = false;
  std::string state;  // "free", "reachable", "in use by pid 812 (kestrova)", "no such device", ...
};
LineProbe ProbeLineDevice(const std::string& device);

}  // namespace tovek
