// Hand-made code page font files whose every item tells which file,
// character and row it is, in the shapes the reader must take or refuse.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova::test {

// Font A item j of character c in file f (f < 8): 16 bits, high byte first in the file.
inline unsigned FontAItem(int f, int c, int j) { return (unsigned(f) << 13) | (unsigned(c) << 5) | unsigned(j); }
inline uint8_t FontBItem(int f, int c, int j) { return static_cast<uint8_t>(c * 17 + j + f * 91); }

struct CpShape {
  bool quoted = false;    // every item in quotation marks
  bool blanks = false;    // blanks before and after the items
  bool oneLine = false;   // all items on one line, commas only
  bool trailer = false;   // items after the Font B data
  bool noFontA = false;
  bool noFontB = false;
  int fontAItems = 6144;
  int fontBItems = 4352;
  bool stopAfterFontA = false;  // the file ends after its Font A items
};

inline std::string MakeCpText(int f, const CpShape& shape) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  int onLine = 0;
  auto item = [&](const std::string& value, int perLine) {
    if (onLine > 0) text += shape.oneLine || onLine % perLine != 0 ? "," : "\r\n";
    if (shape.blanks) text += "  ";
    text += shape.quoted ? "\"" + value + "\"" : value;
    if (shape.blanks && !shape.quoted) text += " ";
    ++onLine;
  };
  if (!shape.noFontA) item("[FONT A]", 1);
  for (int k = 0; k < shape.fontAItems; ++k) {
    const unsigned v = FontAItem(f, k / 24, k % 24);
    item({kHex[v >> 12], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]}, 24);
  }
  if (shape.stopAfterFontA) return text;
  if (!shape.noFontB) item("[FONT B]", 1);
  for (int k = 0; k < shape.fontBItems; ++k) {
    const uint8_t v = FontBItem(f, k / 17, k % 17);
    // Lower case digits count as well.
    item({kHex[v >> 4], static_cast<char>(std::tolower(kHex[v & 15]))}, 17);
  }
  if (shape.trailer) item("[FONT C]", 1), item("ZZ", 1);
  return text + "\r\n";
}

}  // namespace kestrova::test
