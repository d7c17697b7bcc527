// The command language of opos-shell, one command a line:
//
//   Open KX510                      a method with its arguments
//   PrintNormal 2 "\x1b|bCHello\n"
//   get RecLineChars                read a property
//   set MapMode 4                   set a property
//   # a comment; blank lines do nothing
//
// Arguments: integers (decimal, or 0x hexadecimal up to 0xFFFFFFFF), true and
// false, double-quoted texts with the escapes \n \t \r \\ \" \xHH \uHHHH, and
// bare words, which are texts ("KX510").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace tovek::opos_shell {

struct Value {
  enum class Kind { Integer, Bool, Text } kind = Kind::Integer;
  int32_t number = 0;
  bool flag = false;
  std::u16string text;
};

struct Command {
  enum class Kind { None, Call, Get, Set } kind = Kind::None;  // None: blank or comment
  std::string name;
  std::vector<Value> args;  // Call: the arguments; Set: the one value
};

// Parses one line; a malformed one is refused with the reason.
Result<Command> ParseCommand(std::string_view line);

// A text as the shell prints it: double-quoted, with the escapes above for
// quotes, backslashes and control characters; other characters as UTF-8.
std::string QuoteText(std::u16string_view text);

}  // namespace tovek::opos_shell
