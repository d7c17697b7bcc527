// Fuzzes the ports file reader and the COM port name reader: any text gives
// entries for ports 1..255 only, each with a device path, or says which line
// it could not read; the entries written back as the ports file writes them
// ("COM<n>=<device>" lines) read back the same; the name reader takes any text;
// each device, and the whole text as one, is read as a kind of line: a network
// address has a host and a port, a USB printer a path; the text read as line
// settings is refused with a reason, or gives settings a line can take whose
// text reads back the same; settling the port loans the text records ends
// each loan once: settled again, nothing changes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial/com_map.h"
#include "platform/serial/com_port_loan.h"
#include "platform/serial/line_kind.h"
#include "platform/serial/serial_line.h"

namespace {

void CheckDevice(std::string_view device) {
  const auto name = tovek::ParseLineDevice(device);
  if (!name) {
    if (name.error().reason.empty()) std::abort();
    return;
  }
  const bool tcp = device.substr(0, 6) == "tcp://";
  if (tcp != (name->kind == tovek::LineKind::Tcp)) std::abort();
  if (tcp && (name->host.empty() || name->port == 0 || name->host.find_first_of("/[] ") != std::string::npos))
    std::abort();
  if (!tcp && name->path.empty() && !device.empty()) std::abort();
}

void CheckLineSettings(std::string_view text) {
  const tovek::Result<tovek::LineSettings> settings = tovek::ParseLineSettings(text);
  if (!settings) {
    if (settings.error().Text().rfind("bad line settings \"", 0) != 0 || settings.error().reason.empty()) std::abort();
    return;
  }
  if (settings->baud == 0 || settings->dataBits < 5 || settings->dataBits > 8) std::abort();
  const auto again = tovek::ParseLineSettings(tovek::FormatLineSettings(*settings));
  if (!again || !(*again == *settings)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tovek::ComPortEntries read = tovek::ParseComPortsText(text);
  if (read.problem && read.problem->Text().rfind("line ", 0) != 0) std::abort();
  const std::map<int, std::string>& entries = read.entries;
  std::string written;
  for (const auto& [port, device] : entries) {
    if (port < 1 || port > 255 || device.empty()) std::abort();
    written += "COM" + std::to_string(port) + "=" + device + "\n";
    CheckDevice(device);
  }
  const tovek::ComPortEntries again = tovek::ParseComPortsText(written);
  if (again.entries != entries || again.problem) std::abort();
  CheckDevice(text);
  for (const bool runs : {false, true}) {
    std::vector<std::string> returned;
    const auto holders = [runs](const tovek::LoanHolder&) { return runs; };
    const std::string settled = tovek::SettleComPortLoansText(text, holders, &returned);
    if (runs && !returned.empty()) std::abort();
    std::vector<std::string> twice;
    if (tovek::SettleComPortLoansText(settled, holders, &twice) != settled || !twice.empty()) std::abort();
  }
  if (auto port = tovek::ParseComPortName(text); port && (*port < 1 || *port > 255)) std::abort();
  CheckLineSettings(text);
  return 0;
}
