/*
 * Turns printer barcode and symbol requests into grids of dark and light modules, or into a reason
 * why there is none. Each encoder checks or rewrites the printer's bytes into the form zint
 * expects, creates a zint symbol, sets its options and hands it to Encode, which copies the
 * modules out; MaxiCode goes through EncodeRaster instead and comes back as printer dots. GS1 data
 * first passes through Gs1Bracketed, which splits it by the table of identifiers. Nothing is kept
 * between calls: the zint symbol lives only for one call. A result holds either modules, perhaps
 * with a note on what differs from the request, or an error text.
 */
#include "simulator/symbols/symbols.h"

#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace tovek::vprinter {
namespace {

// Ties the zint symbol to the scope that made it. Its text, module bits and bitmap go with it, so
// whatever a result needs is copied out before the Symbol is destroyed.
struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// May return an empty Symbol when zint cannot allocate one. Code that sets options afterwards has
// to test it first; Encode and EncodeRaster turn an empty one into an error, so callers can pass
// it on unchecked.
Symbol NewSymbol(int symbology) {
  Symbol s(ZBarcode_Create());
  if (s) {
    s->symbology = symbology;
    // DATA_MODE makes zint take the bytes as they are instead of reading them as UTF-8, so printer
    // data above 127 is not rejected or converted. Gs1 replaces this mode with its own.
    s->input_mode = DATA_MODE;
  }
  return s;
}

// Encodes and reads the modules back (zint keeps them as bits, bit 0 of a
// byte the leftmost module).
SymbolResult Encode(Symbol& s, const std::string& content, const std::string& what) {
  SymbolResult result;
  if (!s) {
    result.error = "cannot start the symbol encoder";
    return result;
  }
  // The length is passed explicitly, so a zero byte inside the data does not end it.
  const int status = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(content.data()),
                                     static_cast<int>(content.size()));
  // Statuses below ZINT_ERROR are warnings, and the symbol is still drawn. The size test also
  // keeps a symbol without modules from being reported as a success.
  if (status >= ZINT_ERROR || s->width <= 0 || s->rows <= 0) {
    result.error = what + ": " + (s->errtxt[0] ? std::string(s->errtxt) : "cannot be encoded");
    return result;
  }
  SymbolModules m;
  m.width = s->width;
  m.rows = s->rows;
  // One byte a module, row after row, which is the layout SymbolModules::Dark() indexes.
  m.dark.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.rows));
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.width; ++x) {
      // Module x sits in byte x / 8 at bit x % 8: x = 10 is bit 2 of byte 1.
      m.dark[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)] =
          (s->encoded_data[y][x >> 3] >> (x & 7)) & 1;
    }
  }
  m.text = reinterpret_cast<const char*>(s->text);
  result.modules = std::move(m);
  return result;
}

// True for empty data as well, so callers also test the length.
bool AllDigits(std::span<const uint8_t> data) {
  return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b >= '0' && b <= '9'; });
}

std::string Text(std::span<const uint8_t> data) { return std::string(data.begin(), data.end()); }

SymbolResult Refuse(const std::string& why) {
  SymbolResult r;
  r.error = why;
  return r;
}

// CODE128 data as the printer takes it: a code set selector first ("{A",
// "{B", "{C"), in code set C every byte a pair of digits (0..99), "{S" a
// shift, "{1".."{4" the function characters, "{{" a brace. The content is
// what a scanner reads; zint chooses the code sets itself.
SymbolResult Code128(std::span<const uint8_t> data) {
  // The length is tested first, so that reading the two selector bytes stays inside the data. The
  // loop below starts again at byte 0 and picks up this selector like any later one.
  if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C')) {
    return Refuse("CODE128 data must start with a code set selector ({A, {B or {C)");
  }
  std::string content, note;
  char set = 0;
  // The index is moved in the body: by two for a brace sequence, by one more for the character
  // after a shift, by one for a plain byte.
  for (size_t i = 0; i < data.size();) {
    const uint8_t b = data[i];
    // A brace is looked at before the code set. This cannot clash with set C, whose values end at
    // 99 while a brace is 123. A lone brace as the last byte falls through and is treated as a
    // plain byte of the current set.
    if (b == '{' && i + 1 < data.size()) {
      const uint8_t c = data[i + 1];
      i += 2;
      if (c == 'A' || c == 'B' || c == 'C') {
        set = static_cast<char>(c);
      } else if (c == '{') {
        // Needs a byte after the shift; a "{S" that ends the data drops to the last branch and is
        // refused as an unknown selector.
        content += '{';
      } else if (c == 'S' && i < data.size()) {
        content += static_cast<char>(data[i++]);  // one character of the other set
      } else if (c >= '1' && c <= '4') {
        // Function characters do not reach the content; the note names the last one met.
        note = "function character {" + std::string(1, static_cast<char>(c)) + " left out";
      } else {
        return Refuse("CODE128 data holds the unknown selector {" + std::string(1, static_cast<char>(c)));
      }
      continue;
    }
    if (set == 'C') {
      if (b > 99) return Refuse("CODE128 code set C takes values 0 to 99, not " + std::to_string(b));
      char pair[4];
      // Two digits with a leading zero, since a set C value stands for a pair: the byte 5 adds
      // "05" and the byte 42 adds "42".
      std::snprintf(pair, sizeof pair, "%02u", static_cast<unsigned>(b));
      content += pair;
    } else {
      content += static_cast<char>(b);
    }
    ++i;
  }
  // Data made only of selectors or function characters, such as "{B{1", passes the loop but leaves
  // nothing to encode.
  if (content.empty()) return Refuse("CODE128 data holds no characters");
  Symbol s = NewSymbol(BARCODE_CODE128);
  SymbolResult r = Encode(s, content, "CODE128");
  if (r.modules) r.modules->note = note;
  return r;
}

// The application identifiers of GS1: a pattern of the identifier's digits
// ('n' any digit), the length of its data (at most that for a variable one),
// and whether its last digit is a check digit.
struct ApplicationIdentifier {
  // The pattern's length is also the length of the identifier, which is how the callers know where
  // its data starts.
  const char* pattern;
  uint8_t length;
  bool variable;
  bool checkDigit;
};
// IdentifierAt takes the first entry that fits, so an exact identifier has to stand before a
// pattern that covers it: "90" before "9n", or its limit would become 90 characters instead of 30.
constexpr ApplicationIdentifier kIdentifiers[] = {
    {"00", 18, false, true},   {"01", 14, false, true},   {"02", 14, false, true},   {"10", 20, true, false},
    {"11", 6, false, false},   {"12", 6, false, false},   {"13", 6, false, false},   {"15", 6, false, false},
    {"16", 6, false, false},   {"17", 6, false, false},   {"20", 2, false, false},   {"21", 20, true, false},
    {"22", 20, true, false},   {"235", 28, true, false},  {"240", 30, true, false},  {"241", 30, true, false},
    {"242", 6, true, false},   {"243", 20, true, false},  {"250", 30, true, false},  {"251", 30, true, false},
    {"253", 30, true, false},  {"254", 20, true, false},  {"255", 25, true, false},  {"30", 8, true, false},
    {"31nn", 6, false, false}, {"32nn", 6, false, false}, {"33nn", 6, false, false}, {"34nn", 6, false, false},
    {"35nn", 6, false, false}, {"36nn", 6, false, false}, {"37", 8, true, false},   {"390n", 15, true, false},
    {"391n", 18, true, false}, {"392n", 15, true, false}, {"393n", 18, true, false}, {"394n", 4, false, false},
    {"395n", 6, false, false}, {"400", 30, true, false},  {"401", 30, true, false},  {"402", 17, false, true},
    {"403", 30, true, false},  {"41n", 13, false, true},  {"420", 20, true, false},  {"421", 12, true, false},
    {"422", 3, false, false},  {"423", 15, true, false},  {"424", 3, false, false},  {"425", 15, true, false},
    {"426", 3, false, false},  {"427", 3, true, false},   {"7001", 13, false, false}, {"7002", 30, true, false},
    {"7003", 10, false, false}, {"7004", 4, true, false}, {"7005", 12, true, false}, {"7006", 6, false, false},
    {"7007", 12, true, false}, {"7008", 3, true, false},  {"7009", 10, true, false}, {"7010", 2, true, false},
    {"702n", 30, true, false}, {"703n", 30, true, false}, {"71nn", 20, true, false}, {"8001", 14, false, false},
    {"8002", 20, true, false}, {"8003", 30, true, false}, {"8004", 30, true, false}, {"8005", 6, false, false},
    {"8006", 18, false, false}, {"8007", 34, true, false}, {"8008", 12, true, false}, {"8009", 50, true, false},
    {"8010", 30, true, false}, {"8011", 12, true, false}, {"8012", 20, true, false}, {"8013", 25, true, false},
    {"8017", 18, false, true}, {"8018", 18, false, true}, {"8019", 10, true, false}, {"8020", 25, true, false},
    {"8026", 18, false, false}, {"8110", 70, true, false}, {"8111", 4, false, false}, {"8112", 70, true, false},
    {"8200", 70, true, false}, {"90", 30, true, false},  {"9n", 90, true, false},
};

// Matches only the start of the text at that position, so "0123" finds "01". A caller that holds a
// complete identifier must compare the lengths itself. Returns null when no entry fits.
const ApplicationIdentifier* IdentifierAt(const std::string& s, size_t at) {
  for (const ApplicationIdentifier& ai : kIdentifiers) {
    const size_t n = std::char_traits<char>::length(ai.pattern);
    // Skips a pattern longer than what is left, so the comparison below never reads past the end.
    if (at + n > s.size()) continue;
    bool match = true;
    for (size_t i = 0; i < n && match; ++i) {
      const char c = s[at + i];
      match = ai.pattern[i] == 'n' ? c >= '0' && c <= '9' : c == ai.pattern[i];
    }
    if (match) return &ai;
  }
  return nullptr;
}

// The mod-10 check digit of GS1 over the digits before the last.
std::optional<char> CheckDigit(const std::string& digits) {
  // With fewer than two characters there is no digit before the check digit to sum.
  if (digits.size() < 2) return std::nullopt;
  int sum = 0;
  for (size_t i = 0; i + 1 < digits.size(); ++i) {
    // Walks leftwards from the digit before the last, with weights 3, 1, 3 and so on. For "1234"
    // that is 3*3 + 2*1 + 1*3 = 14, which gives the check digit 6, whatever the last character is.
    const char c = digits[digits.size() - 2 - i];
    if (c < '0' || c > '9') return std::nullopt;
    sum += (c - '0') * (i % 2 == 0 ? 3 : 1);
  }
  // The outer remainder turns 10 into 0 when the sum is a multiple of ten; without it the result
  // would be the character after '9'.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Only adds to the note and never refuses: a wrong check digit is reported while the symbol is
// still drawn. A value that is too short or holds a non-digit before its last character yields no
// check digit and no note.
void CheckField(const ApplicationIdentifier& ai, const std::string& id, const std::string& value, std::string* note) {
  if (!ai.checkDigit) return;
  const auto digit = CheckDigit(value);
  // The order matters: a computed digit proves that the value has at least two characters, so
  // back() is valid. The note may be null.
  if (!digit || value.back() == *digit || !note) return;
  if (!note->empty()) *note += ", ";
  *note += "check digit error: (" + id + ")" + value + " ends in " + value.back() + ", its check digit is " + *digit;
}

}  // namespace

std::optional<std::string> Gs1Bracketed(std::span<const uint8_t> data, std::string* note, std::string* error) {
  const std::string s = Text(data);
  std::string out;
  // Sets the error, when the caller wants it, and gives the empty result in one step.
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  // One '(' anywhere selects this form, and text before the first identifier is then refused.
  if (s.find('(') != std::string::npos) {
    // "(01)0950...(10)ABC": the identifiers in parentheses.
    size_t at = 0;
    while (at < s.size()) {
      if (s[at] != '(') return fail("GS1 data in parentheses holds \"" + s.substr(at, 8) + "\" outside them");
      const size_t close = s.find(')', at);
      if (close == std::string::npos) return fail("GS1 data holds an unclosed parenthesis");
      const std::string id = s.substr(at + 1, close - at - 1);
      // The value runs to the next '(' or to the end: find() gives npos when there is none, and
      // min() brings that down to the size. The parentheses set the bounds here, so the table's
      // length is not consulted.
      const size_t next = std::min(s.find('(', close), s.size());
      const std::string value = s.substr(close + 1, next - close - 1);
      const ApplicationIdentifier* ai = IdentifierAt(id, 0);
      // IdentifierAt accepts a matching start, so the lengths must agree too: "(0123)" would
      // otherwise pass as "01".
      if (!ai || std::char_traits<char>::length(ai->pattern) != id.size()) {
        return fail("GS1 data holds the unknown application identifier (" + id + ")");
      }
      CheckField(*ai, id, value, note);
      out += "[" + id + "]" + value;
      at = next;
    }
    return out;
  }
  // Plain digits, the FNC1 implied: each identifier as long as the table says.
  size_t at = 0;
  // Each turn skips a separator or consumes one identifier with its value. "010950110153000310ABC"
  // becomes "[01]09501101530003[10]ABC": 01 takes exactly 14 characters, then 10 takes the rest,
  // up to 20.
  while (at < s.size()) {
    if (s[at] == '\x1D') {
      ++at;
      continue;
    }
    if (s.compare(at, 2, "{1") == 0) {
      at += 2;
      continue;
    }
    const ApplicationIdentifier* ai = IdentifierAt(s, at);
    if (!ai) return fail("GS1 data holds no application identifier at \"" + s.substr(at, 8) + "\"");
    const size_t idLength = std::char_traits<char>::length(ai->pattern);
    const std::string id = s.substr(at, idLength);
    at += idLength;
    // The furthest the value may reach; a fixed-length identifier must fill it, a variable one may
    // stop earlier.
    size_t end = std::min(s.size(), at + ai->length);
    if (ai->variable) {
      // A separator that is not found gives npos, the largest value, so min() ignores it. The
      // separator itself stays in place and is skipped on the next turn.
      end = std::min({end, s.find('\x1D', at), s.find("{1", at)});
    } else if (end - at != ai->length) {
      return fail("(" + id + ") needs " + std::to_string(ai->length) + " characters, " +
                  std::to_string(end - at) + " came");
    }
    const std::string value = s.substr(at, end - at);
    CheckField(*ai, id, value, note);
    out += "[" + id + "]" + value;
    at = end;
  }
  // Reached by empty data and by data that holds nothing but separators.
  if (out.empty()) return fail("GS1 data holds no application identifier");
  return out;
}

namespace {

// GS1-128 and GS1 DataBar Expanded from the printer's GS1 data.
SymbolResult Gs1(int symbology, std::span<const uint8_t> data, const std::string& what) {
  // The note is filled even when the data is accepted, and its being non-empty decides the mode
  // below.
  std::string note, error;
  const auto content = Gs1Bracketed(data, &note, &error);
  if (!content) return Refuse(what + ": " + error);
  Symbol s = NewSymbol(symbology);
  // GS1_MODE expects the identifiers in square brackets, the form Gs1Bracketed returns.
  // GS1NOCHECK_MODE turns off zint's own checking of the data, so a wrong check digit already
  // noted does not stop the drawing.
  if (s) s->input_mode = GS1_MODE | (note.empty() ? 0 : GS1NOCHECK_MODE);  // drawn as sent, the error said
  SymbolResult r = Encode(s, *content, what);
  if (r.modules) r.modules->note = note;
  return r;
}

}  // namespace

SymbolResult EncodeBarcode(uint8_t m, std::span<const uint8_t> data) {
  // Lets only 0..6 and 65..79 through, which the mapping below relies on: without it a type of 7
  // would be taken for CODE93.
  const char* name = BarcodeTypeName(m);
  if (!name) return Refuse("no barcode type " + std::to_string(m));
  const std::string what = name;
  // Folds the two ranges into one: 2 and 67 both become 2 (EAN-13), and 73 becomes 8 (CODE128).
  const uint8_t type = m >= 65 ? static_cast<uint8_t>(m - 65) : m;
  // Digits only, and one of the listed lengths. Empty data fails on the length.
  auto digits = [&](std::initializer_list<size_t> lengths) {
    if (!AllDigits(data)) return false;
    return std::find(lengths.begin(), lengths.end(), data.size()) != lengths.end();
  };
  switch (type) {
    case 0: {  // UPC-A: 11 digits, or 12 with the check digit
      if (!digits({11, 12})) return Refuse("UPC-A needs 11 or 12 digits");
      Symbol s = NewSymbol(BARCODE_UPCA);
      return Encode(s, Text(data), what);
    }
    case 1: {  // UPC-E: 6 or 7 digits, or 8 with the check digit
      if (!digits({6, 7, 8})) return Refuse("UPC-E needs 6, 7 or 8 digits");
      // The symbology with _CHK takes the last digit as the check digit sent; the other lets zint
      // add it.
      Symbol s = NewSymbol(data.size() == 8 ? BARCODE_UPCE_CHK : BARCODE_UPCE);
      return Encode(s, Text(data), what);
    }
    case 2: {  // EAN-13: 12 digits, or 13 with the check digit
      if (!digits({12, 13})) return Refuse("EAN-13 needs 12 or 13 digits");
      Symbol s = NewSymbol(data.size() == 13 ? BARCODE_EANX_CHK : BARCODE_EANX);
      return Encode(s, Text(data), what);
    }
    case 3: {  // EAN-8: 7 digits, or 8 with the check digit
      if (!digits({7, 8})) return Refuse("EAN-8 needs 7 or 8 digits");
      // The same pair of zint symbologies as for EAN-13; the number of digits tells zint which of
      // the two to draw.
      Symbol s = NewSymbol(data.size() == 8 ? BARCODE_EANX_CHK : BARCODE_EANX);
      return Encode(s, Text(data), what);
    }
    case 4: {  // CODE39: the start and stop characters are added when not sent
      std::span<const uint8_t> d = data;
      // Strips at most one '*' at each end, since zint adds its own: "*AB*" is encoded as "AB".
      // The emptiness test is repeated because a lone "*" is used up by the first step.
      if (!d.empty() && d.front() == '*') d = d.subspan(1);
      if (!d.empty() && d.back() == '*') d = d.first(d.size() - 1);
      if (d.empty()) return Refuse("CODE39 data holds no characters");
      Symbol s = NewSymbol(BARCODE_CODE39);
      return Encode(s, Text(d), what);
    }
    case 5: {  // ITF: pairs of digits; an odd last digit is left out
      if (data.size() < 2 || !AllDigits(data)) return Refuse("ITF needs at least two digits");
      Symbol s = NewSymbol(BARCODE_C25INTER);
      // Clearing the lowest bit rounds the length down to even: 7 digits become 6. The size test
      // above leaves at least one pair.
      SymbolResult r = Encode(s, Text(data.first(data.size() & ~size_t{1})), what);
      if (r.modules && data.size() % 2) r.modules->note = "its odd last digit left out";
      return r;
    }
    case 6: {  // CODABAR: with its start and stop characters A to D
      std::string text = Text(data);
      for (char& c : text) {
        // Lower-case start and stop characters are raised to the capitals A to D. The rest of the
        // text is left for zint to judge.
        if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
      }
      Symbol s = NewSymbol(BARCODE_CODABAR);
      return Encode(s, text, what);
    }
    case 7: {  // CODE93
      if (data.empty()) return Refuse("CODE93 data holds no characters");
      Symbol s = NewSymbol(BARCODE_CODE93);
      return Encode(s, Text(data), what);
    }
    case 8:
      return Code128(data);
    case 9:  // GS1-128
      return Gs1(BARCODE_GS1_128, data, what);
    case 10:
    case 11:
    case 12: {  // GS1 DataBar: 13 digits of the GTIN, its check digit added
      if (!digits({13})) return Refuse(what + " needs 13 digits");
      // The truncated type shares the omnidirectional symbology: its modules are the same and only
      // its height differs.
      Symbol s = NewSymbol(type == 12 ? BARCODE_DBAR_LTD : BARCODE_DBAR_OMN);
      return Encode(s, Text(data), what);
    }
    case 13:  // GS1 DataBar Expanded
      return Gs1(BARCODE_DBAR_EXP, data, what);
    case 14: {  // CODE128 with the code sets left to the printer
      if (data.empty()) return Refuse("CODE128 data holds no characters");
      Symbol s = NewSymbol(BARCODE_CODE128);
      return Encode(s, Text(data), what);
    }
    default:
      // A type that gains a name in BarcodeTypeName also needs a case here, or it ends in this
      // error.
      return Refuse("no barcode type " + std::to_string(m));
  }
}

SymbolResult EncodeQrCode(const QrCodeSymbol& qr) {
  if (qr.data.empty()) return Refuse("QR Code: no data stored");
  // Model 51 alone selects Micro QR; other values give an ordinary QR Code.
  Symbol s = NewSymbol(qr.model == 51 ? BARCODE_MICROQR : BARCODE_QRCODE);
  // Maps 48..51 to zint's levels 1..4, so 50 (Q) becomes 3. A value outside the range falls back
  // to L.
  if (s) s->option_1 = qr.errorLevel >= 48 && qr.errorLevel <= 51 ? qr.errorLevel - 47 : 1;  // L, M, Q, H
  SymbolResult r = Encode(s, std::string(qr.data.begin(), qr.data.end()), "QR Code");
  if (r.modules && qr.model == 49) r.modules->note = "model 1 drawn as model 2";
  return r;
}

SymbolResult EncodePdf417(const Pdf417Symbol& pdf) {
  if (pdf.data.empty()) return Refuse("PDF417: no data stored");
  Symbol s = NewSymbol(pdf.truncated ? BARCODE_PDF417COMP : BARCODE_PDF417);
  if (s) {
    // Only an error mode of 48 sets a level: the default value 49 gives level 1. In ratio mode the
    // level is left to zint.
    if (pdf.errorMode == 48 && pdf.errorValue >= 48 && pdf.errorValue <= 56) s->option_1 = pdf.errorValue - 48;
    // Columns and rows outside their ranges, the automatic 0 among them, leave zint's options
    // untouched, so it chooses the shape.
    if (pdf.columns >= 1 && pdf.columns <= 30) s->option_2 = pdf.columns;
    if (pdf.rows >= 3 && pdf.rows <= 90) s->option_3 = pdf.rows;
  }
  return Encode(s, std::string(pdf.data.begin(), pdf.data.end()), "PDF417");
}


namespace {

// A symbol drawn by the encoder itself, as printer dots (its raster at `scale`).
SymbolResult EncodeRaster(Symbol& s, const std::string& content, const std::string& what, float scale) {
  SymbolResult result;
  if (!s) return Refuse("cannot start the symbol encoder");
  // Set before encoding and drawing, since it decides how many dots the bitmap has.
  s->scale = scale;
  const int status = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(content.data()),
                                     static_cast<int>(content.size()));
  // The tests run in order: the bitmap is drawn only after the encoding succeeded, and is looked
  // at only after the drawing did.
  if (status >= ZINT_ERROR || ZBarcode_Buffer(s.get(), 0) >= ZINT_ERROR || !s->bitmap) {
    return Refuse(what + ": " + (s->errtxt[0] ? std::string(s->errtxt) : "cannot be encoded"));
  }
  SymbolModules m;
  m.width = s->bitmap_width;
  m.rows = s->bitmap_height;
  // Tells the user of the result that width and rows count printer dots, not modules to be scaled
  // up.
  m.dots = true;
  m.dark.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.rows));
  // Three bytes a pixel; the first is enough to tell black from white.
  for (size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = s->bitmap[3 * i] < 128;  // RGB, black on white
  result.modules = std::move(m);
  return result;
}

}  // namespace

SymbolResult EncodeMaxiCode(const MaxiCodeSymbol& maxi) {
  if (maxi.data.empty()) return Refuse("MaxiCode: no data stored");
  // Maps 50..54 to modes 2..6, so 52 becomes 4; other values fall back to mode 2.
  const int mode = maxi.mode >= 50 && maxi.mode <= 54 ? maxi.mode - 48 : 2;
  Symbol s = NewSymbol(BARCODE_MAXICODE);
  // Tested here and not left to EncodeRaster, because the options and the primary message are
  // written into the symbol first.
  if (!s) return Refuse("cannot start the symbol encoder");
  s->option_1 = mode;
  std::string content(maxi.data.begin(), maxi.data.end());
  if (mode == 2 || mode == 3) {
    // The structured carrier message: postal code, country and service class, each ended by GS.
    const size_t header = content.rfind("[)>\x1E" "01\x1D", 0) == 0 && content.size() >= 9 ? 9 : 0;  // and the year
    size_t at = header;
    std::string fields[3];
    // Cuts the three fields off in order and leaves the position after the third GS, where the
    // rest of the message begins. Fewer than three separators are refused.
    for (std::string& field : fields) {
      const size_t gs = content.find('\x1D', at);
      if (gs == std::string::npos) return Refuse("MaxiCode: mode " + std::to_string(mode) +
                                                 " data starts with the postal code, country and class of service");
      field = content.substr(at, gs - at);
      at = gs + 1;
    }
    // Pads with zeros to three characters, so a class of "1" becomes "001"; longer fields pass
    // unchanged.
    auto three = [](const std::string& f) { return std::string(f.size() < 3 ? 3 - f.size() : 0, '0') + f; };
    const std::string primary = fields[0] + three(fields[1]) + three(fields[2]);
    // zint takes the carrier fields apart from the message. Postal code 841706672, country 840 and
    // class 1 give "841706672840001"; snprintf keeps the text within the array and ends it.
    std::snprintf(s->primary, sizeof s->primary, "%s", primary.c_str());
    // The header goes back in front of the rest, with the three fields taken out from between
    // them.
    content = content.substr(0, header) + content.substr(at);
  }
  return EncodeRaster(s, content, "MaxiCode", 0.75f);
}

SymbolResult EncodeAztec(const AztecSymbol& aztec) {
  if (aztec.data.empty()) return Refuse("Aztec Code: no data stored");
  Symbol s = NewSymbol(BARCODE_AZTEC);
  if (s) {
    const int e = aztec.errorPercent;
    // Picks the first of zint's four levels that covers the percentage asked: 23 gives level 2, 24
    // gives level 3.
    s->option_1 = e <= 10 ? 1 : e <= 23 ? 2 : e <= 36 ? 3 : 4;  // 10, 23, 36 or 50 % and 3 codewords
    // zint numbers the compact sizes 1..4 and the full-range ones from 5, hence the offset: three
    // layers give 3 when compact and 7 when full. Larger counts are cut to 4 or 32, and 0 leaves
    // the size to zint.
    if (aztec.layers) s->option_2 = aztec.compact ? std::min<int>(aztec.layers, 4) : std::min<int>(aztec.layers, 32) + 4;
  }
  return Encode(s, std::string(aztec.data.begin(), aztec.data.end()), "Aztec Code");
}

SymbolResult EncodeDataMatrix(const DataMatrixSymbol& matrix) {
  if (matrix.data.empty()) return Refuse("DataMatrix: no data stored");
  // zint's sizes by number: rows x columns.
  static constexpr std::pair<int, int> kSizes[] = {
      {10, 10},   {12, 12},   {14, 14},   {16, 16},   {18, 18},   {20, 20}, {22, 22}, {24, 24}, {26, 26}, {32, 32},
      {36, 36},   {40, 40},   {44, 44},   {48, 48},   {52, 52},   {64, 64}, {72, 72}, {80, 80}, {88, 88}, {96, 96},
      {104, 104}, {120, 120}, {132, 132}, {144, 144}, {8, 18},    {8, 32},  {12, 26}, {12, 36}, {16, 36}, {16, 48}};
  Symbol s = NewSymbol(BARCODE_DATAMATRIX);
  std::string note;
  if (s) {
    // Keeps zint to square symbols when it chooses the size itself.
    if (!matrix.rectangle) s->option_3 = DM_SQUARE;
    if (matrix.columns || matrix.rows) {
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        // The first 24 entries are the squares and the rest the rectangles; the order of the table
        // must stay, as the position is zint's size number.
        const bool square = i < 24;
        if (square == !matrix.rectangle && kSizes[i].first == matrix.rows && kSizes[i].second == matrix.columns) {
          // zint counts from 1: 12 rows by 26 columns stands at index 26 and becomes size 27.
          s->option_2 = static_cast<int>(i + 1);
        }
      }
      // The option is still 0 when no entry matched, and zint then chooses the size; the note
      // tells the user so.
      if (!s->option_2) note = "no symbol of " + std::to_string(matrix.columns) + " x " + std::to_string(matrix.rows) +
                               " modules, its size chosen";
    }
  }
  SymbolResult r = Encode(s, std::string(matrix.data.begin(), matrix.data.end()), "DataMatrix");
  if (r.modules) r.modules->note = note;
  return r;
}

}  // namespace tovek::vprinter
