// What every platform reads alike in a device path: a network printer's
// address and the names of the kinds.
#include <charconv>

#include "platform/serial/line_device.h"
#include "platform/serial/line_kind.h"

namespace tovek {
namespace serial_detail {

// An address is cut into host and port from the front: the host is taken off first, and what
// remains must be empty or start with the port's colon. The caller must have matched the scheme
// already, as its length is skipped unchecked.
Result<LineDeviceName> ParseTcpDevice(std::string_view device) {
  auto fail = [&](const std::string& why) -> Result<LineDeviceName> {
    return Error{{},
                 "bad network address \"" + std::string(device) + "\"",
                 why + " (expected tcp://HOST:PORT such as tcp://192.168.1.50:9100)"};
  };
  std::string_view rest = device.substr(kTcpScheme.size());
  LineDeviceName name;
  name.kind = LineKind::Tcp;
  name.port = kRawPrinterPort;
  std::string_view host;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return fail("no ']' after the IPv6 address");
    // For "[fd00::5]:9100" the bracket closes at index 8, so the host is the 7 characters
    // "fd00::5" and ":9100" remains.
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') return fail("only :PORT may follow the address");
  } else {
    // The first colon ends the host, so an IPv6 address without brackets, such as "fd00::5",
    // leaves "::5" and is refused as a bad port.
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
  }
  if (host.empty()) return fail("no host");
  for (const char c : host) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_' || c == ':' || c == '%';
    if (!fits) return fail("the host holds '" + std::string(1, c) + "'");
  }
  if (!rest.empty()) {
    const std::string_view digits = rest.substr(1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first non-digit, so "9100x" is caught by the end check. An empty
    // port ("host:") is refused rather than defaulted, and 65536 fits an unsigned but fails the
    // range, before the cast could wrap it to 0.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
      return fail("the port must be a number from 1 to 65535");
    name.port = static_cast<uint16_t>(port);
  }
  name.host = std::string(host);
  return name;
}

}  // namespace serial_detail

const char* LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::Tty: return "serial line";
    case LineKind::UsbPrinter: return "USB printer";
    case LineKind::Tcp: return "network";
  }
  // Reached only by a value outside the enum.
  return "serial line";
}

}  // namespace tovek
