// What the family files of the command table share.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "simulator/commands/command_table.h"
#include "simulator/commands/page_context.h"
#include "simulator/printer_state.h"

// A row names only the fields it sets (designated initializers); gcc would
// warn about every field left to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter {

using namespace std::string_view_literals;

inline PrintState& Print(CommandContext& ctx) { return ctx.State().print; }

// A parameter that ESC/POS takes as a number or as its ASCII digit (0 or 48).
inline int DigitParameter(uint8_t n) { return n >= '0' && n <= '9' ? n - '0' : n; }

// A data hook that keeps the first bytes of a command's data part (for a
// command whose data is too long to be held whole, its function and sizes).
inline void KeepDataHead(CommandContext& ctx, const Command&, std::span<const uint8_t> chunk, uint64_t offset) {
  constexpr size_t kHead = 16;
  std::vector<uint8_t>& head = ctx.Pending().dataHead;
  if (offset == 0) head.clear();
  for (size_t i = 0; i < chunk.size() && head.size() < kHead; ++i) head.push_back(chunk[i]);
}

// The render hook of a command that prints but leaves the page as it is: CR
// (the line feed prints the line).
inline void LeavesThePage(PageContext&, const Command&) {}

// The render hook of LF: the line buffer printed, one line fed.
inline void PrintAndFeedLine(PageContext& page, const Command&) { page.PrintLine(page.LineSpacing()); }

inline std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

// Bytes as readable text: printable ASCII as it is, quotes and backslashes
// escaped, anything else as \xNN.
inline std::string Printable(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  return out;
}

}  // namespace tovek::vprinter
