// Fuzzes the opos-shell command language: any line parses or is refused with
// a reason, never crashes; a text argument that parsed prints quoted and
// parses back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "opos_control/shell_command.h"

namespace {
bool HasSurrogate(const std::u16string& text) {
  for (char16_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto parsed = tovek::opos_shell::ParseCommand(line);
  if (!parsed) {
    if (parsed.error().Text().empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const tovek::opos_shell::Command& command = *parsed;
  if (command.kind != tovek::opos_shell::Command::Kind::None && command.name.empty()) std::abort();
  for (const tovek::opos_shell::Value& value : command.args) {
    if (value.kind != tovek::opos_shell::Value::Kind::Text || HasSurrogate(value.text)) continue;
    const std::string quoted = tovek::opos_shell::QuoteText(value.text);
    const auto read = tovek::opos_shell::ParseCommand("X " + quoted);
    if (!read) std::abort();
    const tovek::opos_shell::Command& again = *read;
    if (again.args.size() != 1 || again.args[0].kind != tovek::opos_shell::Value::Kind::Text ||
        again.args[0].text != value.text) {
      std::abort();
    }
  }
  return 0;
}
