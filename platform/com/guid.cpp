// GUIDs in their {...} text form.
#include <cstdio>

#include "platform/com/com.h"

namespace tovek {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[*pos] and moves past them.
bool ReadHex(std::string_view text, size_t* pos, int digits, uint32_t* value) {
  if (*pos + digits > text.size()) return false;
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[*pos + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *pos += digits;
  *value = v;
  return true;
}

bool Expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

bool GuidFromString(std::string_view text, GUID* guid) {
  if (guid == nullptr) return false;
  bool braced = !text.empty() && text.front() == '{';
  if (braced) {
    if (text.size() < 2 || text.back() != '}') return false;
    text = text.substr(1, text.size() - 2);
  }
  if (text.size() != 36) return false;
  GUID g{};
  size_t pos = 0;
  uint32_t v = 0;
  if (!ReadHex(text, &pos, 8, &v)) return false;
  g.Data1 = v;
  if (!Expect(text, &pos, '-') || !ReadHex(text, &pos, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!Expect(text, &pos, '-') || !ReadHex(text, &pos, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (!Expect(text, &pos, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !Expect(text, &pos, '-')) return false;
    if (!ReadHex(text, &pos, 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (pos != text.size()) return false;
  *guid = g;
  return true;
}

std::string GuidToString(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace tovek
