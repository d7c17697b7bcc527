// Fuzzes the code page table file reader, the position values and the check:
// any text fills at most six rows, and the check names rows that exist.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "setup_tool/fonts/code_page_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kestrova::CodePageTable table = kestrova::DefaultCodePageTable();
  const size_t rows = kestrova::ParseCodePageTable(text, table);
  if (rows > table.size()) std::abort();
  // Rows read hold text of the input; the others keep the default rows.
  for (size_t r = 0; r < table.size(); ++r) {
    if (r < rows && table[r].position.size() + table[r].name.size() > size) std::abort();
    if (r >= rows && !(table[r] == kestrova::DefaultCodePageTable()[r])) std::abort();
  }
  if (const auto message = kestrova::CheckCodePagePositions(table)) {
    const bool range = message->find(" Position Error ! The Table No. Should be 0 ~ 255.") != std::string::npos;
    const bool repeat = message->rfind("Error !! ", 0) == 0 && message->find(" Position is repeated !!") != std::string::npos;
    if (range == repeat) std::abort();
  }
  // A table written and read back is the same table.
  kestrova::CodePageTable again{};
  const std::string written = kestrova::FormatCodePageTable(table);
  bool plain = true;
  for (const auto& row : table)
    for (char c : row.position + row.name) plain &= c != '"' && c != '\r' && c != '\n';
  if (plain && (kestrova::ParseCodePageTable(written, again) != 6 || again != table)) std::abort();
  return 0;
}
