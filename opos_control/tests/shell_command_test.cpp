// The opos-shell command language: what a line means, and which lines are refused.
#include "opos_control/shell_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/status.h"

namespace {

using tovek::opos_shell::Command;
using tovek::opos_shell::ParseCommand;
using tovek::opos_shell::QuoteText;
using tovek::opos_shell::Value;

// A value written compactly: i:12, b:true, t:text (UTF-8).
std::string Describe(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Integer: return "i:" + std::to_string(v.number);
    case Value::Kind::Bool: return v.flag ? "b:true" : "b:false";
    case Value::Kind::Text: {
      std::string out = "t:";
      for (char16_t c : v.text) {
        // Printable ASCII passes through and any other UTF-16 unit becomes upper-case hex in angle
        // brackets, so a tab reads <9> and U+00E9 reads <E9>. A literal < is not escaped, so an
        // expected text should not contain one.
        if (c >= 0x20 && c < 0x7F) {
          out.push_back(static_cast<char>(c));
        } else {
          // A unit is at most FFFF, so the longest result, <FFFF>, needs 7 bytes with its
          // terminator.
          char hex[12];
          std::snprintf(hex, sizeof hex, "<%X>", static_cast<unsigned>(c));
          out += hex;
        }
      }
      return out;
    }
  }
  return "?";
}

// One accepted line and what it must parse to. The args are in Describe's notation, so a number
// and a word with the same digits differ: i:2 is not t:2.
struct Good {
  const char* line;
  Command::Kind kind;
  const char* name;
  std::vector<std::string> args;
};

TEST(OposShellCommandTest, LinesAndTheirMeaning) {
  // Integers are signed 32-bit. Hex gives the bit pattern, so 0xFFFFFFFF is -1, while decimal
  // 2147483648 is one past the maximum and stays a word. For get and set the name is the
  // property's, and args holds only the value to set.
  const Good cases[] = {
      {"", Command::Kind::None, "", {}},
      {"   # only a comment", Command::Kind::None, "", {}},
      {"Open KX510", Command::Kind::Call, "Open", {"t:KX510"}},
      {"  ClaimDevice\t1000  # wait a second", Command::Kind::Call, "ClaimDevice", {"i:1000"}},
      {"PrintNormal 2 \"\\x1b|bCHello\\n\"", Command::Kind::Call, "PrintNormal", {"i:2", "t:<1B>|bCHello<A>"}},
      {"PrintNormal 2 \"tab\\there \\\"q\\\" back\\\\ \\r\"", Command::Kind::Call, "PrintNormal",
       {"i:2", "t:tab<9>here \"q\" back\\ <D>"}},
      {"PrintNormal 2 \"\\u00e9\\u4E2D # not a comment\"", Command::Kind::Call, "PrintNormal",
       {"i:2", "t:<E9><4E2D> # not a comment"}},
      {"PrintNormal 2 \"caf\xC3\xA9\"", Command::Kind::Call, "PrintNormal", {"i:2", "t:caf<E9>"}},
      {"PrintNormal 2 \"\"", Command::Kind::Call, "PrintNormal", {"i:2", "t:"}},
      {"PrintBarCode 2 \"48247320\" 103 1000 512 -2 -13", Command::Kind::Call, "PrintBarCode",
       {"i:2", "t:48247320", "i:103", "i:1000", "i:512", "i:-2", "i:-13"}},
      {"DirectIO 0x7FFFFFFF -2147483648 0xFFFFFFFF", Command::Kind::Call, "DirectIO",
       {"i:2147483647", "i:-2147483648", "i:-1"}},
      {"DirectIO 2147483648", Command::Kind::Call, "DirectIO", {"t:2147483648"}},  // too big: a word
      {"get RecLineChars", Command::Kind::Get, "RecLineChars", {}},
      {"SET DeviceEnabled TRUE", Command::Kind::Set, "DeviceEnabled", {"b:true"}},
      {"set AsyncMode false", Command::Kind::Set, "AsyncMode", {"b:false"}},
      {"set MapMode 4", Command::Kind::Set, "MapMode", {"i:4"}},
  };
  for (const Good& c : cases) {
    const tovek::Result<Command> parsed = ParseCommand(c.line);
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(tovek::test::Succeeded(parsed)) << c.line;
    const Command& command = *parsed;
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.name, c.name) << c.line;
    std::vector<std::string> args;
    for (const Value& v : command.args) args.push_back(Describe(v));
    EXPECT_EQ(args, c.args) << c.line;
  }
}

TEST(OposShellCommandTest, MalformedLinesAreRefusedWithAReason) {
  const char* cases[] = {
      "PrintNormal 2 \"no end",
      "PrintNormal 2 \"bad \\q escape\"",
      "PrintNormal 2 \"short \\x1\"",
      "PrintNormal 2 \"short \\u12G4\"",
      "PrintNormal 2 \"trailing backslash\\",
      "PrintNormal 2 \"glued\"3",
      "\"Open\" KX510",
      "2 ClaimDevice",
      "get",
      "get RecLineChars extra",
      "get \"RecLineChars\"",
      "set MapMode",
      "set MapMode 4 5",
  };
  for (const char* line : cases) {
    const tovek::Result<Command> parsed = ParseCommand(line);
    // The error may be read only once the parse is known to have failed.
    ASSERT_FALSE(parsed) << line;
    EXPECT_FALSE(parsed.error().Text().empty()) << line;
  }
}

TEST(OposShellCommandTest, QuotedOutputReadsBackAsTheSameText) {
  // The explicit length 6 keeps the embedded null and the two letters after it; without it the
  // string would end at "nul".
  const std::u16string texts[] = {u"", u"plain", u"\x1b|bC\n\t\r\"\\", std::u16string(u"nul\0in", 6), u"\x7f\x01",
                                  u"caf\u00e9 \u4e2d"};
  for (const std::u16string& text : texts) {
    // No quotes are added here, so QuoteText must supply them. The empty text shows why: it still
    // has to arrive as one argument.
    std::string line = "PrintNormal " + QuoteText(text);
    const tovek::Result<Command> parsed = ParseCommand(line);
    ASSERT_TRUE(tovek::test::Succeeded(parsed)) << line;
    const Command& command = *parsed;
    ASSERT_EQ(command.args.size(), 1u) << line;
    EXPECT_EQ(command.args[0].text, text) << line;
  }
}

}  // namespace
