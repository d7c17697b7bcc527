// Parsing opos-shell command lines and quoting texts for its output.
#include "opos_control/shell_command.h"

#include <cctype>
#include <cstdio>

#include "platform/com/com.h"

namespace tovek::opos_shell {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An integer word: [+-]digits or [+-]0x hex digits, within 32 bits (hexadecimal
// up to 0xFFFFFFFF, taken as its two's complement).
bool ParseInteger(std::string_view word, int32_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  int base = 10;
  if (word.size() - i > 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= word.size()) return false;
  uint64_t magnitude = 0;
  for (; i < word.size(); ++i) {
    int digit = base == 16 ? HexDigit(word[i]) : (std::isdigit(static_cast<unsigned char>(word[i])) ? word[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (base == 10) {
    if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull) return false;
    *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}

struct Token {
  bool quoted = false;
  std::string word;      // unquoted
  std::u16string text;   // quoted, escapes decoded
  size_t column = 0;     // 1-based, for messages
};

// Reads a quoted text starting after its opening quote; *pos ends after the
// closing quote.
bool ReadQuoted(std::string_view line, size_t* pos, std::u16string* out, std::string* error) {
  std::string plain;  // UTF-8 run since the last escape
  auto flush = [&] {
    *out += U16FromUtf8(plain);
    plain.clear();
  };
  size_t i = *pos;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      flush();
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      plain.push_back(c);
      ++i;
      continue;
    }
    size_t at = i + 1;
    if (at >= line.size()) break;
    char e = line[at];
    char16_t decoded = 0;
    size_t next = at + 1;
    switch (e) {
      case 'n': decoded = u'\n'; break;
      case 't': decoded = u'\t'; break;
      case 'r': decoded = u'\r'; break;
      case '\\': decoded = u'\\'; break;
      case '"': decoded = u'"'; break;
      case 'x':
      case 'u': {
        size_t digits = e == 'x' ? 2 : 4;
        uint32_t v = 0;
        for (size_t k = 0; k < digits; ++k) {
          int d = at + 1 + k < line.size() ? HexDigit(line[at + 1 + k]) : -1;
          if (d < 0) {
            *error = std::string("\\") + e + " needs " + std::to_string(digits) + " hexadecimal digits (column " +
                     std::to_string(i + 1) + ")";
            return false;
          }
          v = v * 16 + static_cast<uint32_t>(d);
        }
        decoded = static_cast<char16_t>(v);
        next = at + 1 + digits;
        break;
      }
      default:
        *error = std::string("unknown escape \\") + e + " (column " + std::to_string(i + 1) + ")";
        return false;
    }
    flush();
    out->push_back(decoded);
    i = next;
  }
  *error = "the text that starts at column " + std::to_string(*pos) + " has no closing quote";
  return false;
}

bool Tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error) {
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') return true;
    Token token;
    token.column = i + 1;
    if (line[i] == '"') {
      token.quoted = true;
      ++i;
      if (!ReadQuoted(line, &i, &token.text, error)) return false;
    } else {
      while (i < line.size() && !IsSpace(line[i]) && line[i] != '"') token.word.push_back(line[i++]);
    }
    if (i < line.size() && !IsSpace(line[i])) {
      *error = "column " + std::to_string(i + 1) + ": put a blank between arguments";
      return false;
    }
    tokens->push_back(std::move(token));
  }
}

Value ToValue(const Token& token) {
  Value v;
  if (token.quoted) {
    v.kind = Value::Kind::Text;
    v.text = token.text;
  } else if (ParseInteger(token.word, &v.number)) {
    v.kind = Value::Kind::Integer;
  } else if (SameWord(token.word, "true") || SameWord(token.word, "false")) {
    v.kind = Value::Kind::Bool;
    v.flag = SameWord(token.word, "true");
  } else {
    v.kind = Value::Kind::Text;
    v.text = U16FromUtf8(token.word);
  }
  return v;
}

bool IsName(const Token& token) {
  if (token.quoted || token.word.empty()) return false;
  if (!std::isalpha(static_cast<unsigned char>(token.word[0]))) return false;
  for (char c : token.word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

Result<Command> ParseCommand(std::string_view line) {
  Command command;
  std::vector<Token> tokens;
  if (std::string why; !Tokenize(line, &tokens, &why)) return Error{{}, {}, why};
  if (tokens.empty()) return command;
  if (!IsName(tokens[0])) return Error{{}, {}, "a command starts with a method name, get or set"};
  const std::string& verb = tokens[0].word;
  if (SameWord(verb, "get") || SameWord(verb, "set")) {
    bool set = SameWord(verb, "set");
    size_t wanted = set ? 3 : 2;
    if (tokens.size() != wanted || !IsName(tokens[1])) {
      return Error{{}, {}, set ? "usage: set NAME VALUE" : "usage: get NAME"};
    }
    command.kind = set ? Command::Kind::Set : Command::Kind::Get;
    command.name = tokens[1].word;
    if (set) command.args.push_back(ToValue(tokens[2]));
    return command;
  }
  command.kind = Command::Kind::Call;
  command.name = verb;
  for (size_t i = 1; i < tokens.size(); ++i) command.args.push_back(ToValue(tokens[i]));
  return command;
}

std::string QuoteText(std::u16string_view text) {
  std::u16string plain;
  std::string out = "\"";
  auto flush = [&] {
    out += Utf8FromU16(plain);
    plain.clear();
  };
  for (char16_t c : text) {
    const char* escape = nullptr;
    switch (c) {
      case u'\n': escape = "\\n"; break;
      case u'\t': escape = "\\t"; break;
      case u'\r': escape = "\\r"; break;
      case u'\\': escape = "\\\\"; break;
      case u'"': escape = "\\\""; break;
      default: break;
    }
    if (escape != nullptr) {
      flush();
      out += escape;
    } else if (c < 0x20 || c == 0x7F) {
      flush();
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += hex;
    } else {
      plain.push_back(c);
    }
  }
  flush();
  out += "\"";
  return out;
}

}  // namespace tovek::opos_shell
