// Fuzzes the logo list reader and the "Select :" number reader: any text
// gives records that write back and read again unchanged, and any logo text
// gives a whole number (or an infinity).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "setup_tool/logos/logo_list_file.h"
#include "setup_tool/logos/logo_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrova;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LogoListText list = ParseLogoList(text);
  std::string again;
  std::vector<LogoRecord> written;
  for (const LogoRecord& r : list.records) {
    if (!FitsLogoRecordField(r.path) || !FitsLogoRecordField(r.title)) continue;
    again += FormatLogoRecord(r);
    written.push_back(r);
  }
  const LogoListText reread = ParseLogoList(again);
  if (!reread.error.empty() || reread.records != written) std::abort();
  const double k = LeadingLogoNumber(text);
  if (!std::isinf(k) && k != std::nearbyint(k)) std::abort();
  return 0;
}
