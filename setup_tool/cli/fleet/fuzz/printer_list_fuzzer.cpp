// The printers file of --printers: any text gives printers that each have a
// name and a port, or an error naming a line, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup_tool/cli/fleet/printer_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kestrova::cli::PrinterList list = kestrova::cli::ParsePrinterList(text, "printers.txt");
  if (!list.error.empty() && !list.printers.empty()) std::abort();
  for (const kestrova::cli::PrinterEntry& p : list.printers) {
    if (p.name.empty() || p.Port().empty() || p.line < 1) std::abort();
  }
  return 0;
}
