#include "simulator/symbols/symbols.h"

#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tovek::vprinter {
namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

Symbol NewSymbol(int symbology) {
  Symbol s(ZBarcode_Create());
  if (s) {
    s->symbology = symbology;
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
  const int status = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(content.data()),
                                     static_cast<int>(content.size()));
  if (status >= ZINT_ERROR || s->width <= 0 || s->rows <= 0) {
    result.error = what + ": " + (s->errtxt[0] ? std::string(s->errtxt) : "cannot be encoded");
    return result;
  }
  SymbolModules m;
  m.width = s->width;
  m.rows = s->rows;
  m.dark.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.rows));
  for (int y = 0; y < m.rows; ++y) {
    for (int x = 0; x < m.width; ++x) {
      m.dark[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)] =
          (s->encoded_data[y][x >> 3] >> (x & 7)) & 1;
    }
  }
  m.text = reinterpret_cast<const char*>(s->text);
  result.modules = std::move(m);
  return result;
}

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
  if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C')) {
    return Refuse("CODE128 data must start with a code set selector ({A, {B or {C)");
  }
  std::string content, note;
  char set = 0;
  for (size_t i = 0; i < data.size();) {
    const uint8_t b = data[i];
    if (b == '{' && i + 1 < data.size()) {
      const uint8_t c = data[i + 1];
      i += 2;
      if (c == 'A' || c == 'B' || c == 'C') {
        set = static_cast<char>(c);
      } else if (c == '{') {
        content += '{';
      } else if (c == 'S' && i < data.size()) {
        content += static_cast<char>(data[i++]);  // one character of the other set
      } else if (c >= '1' && c <= '4') {
        note = "function character {" + std::string(1, static_cast<char>(c)) + " left out";
      } else {
        return Refuse("CODE128 data holds the unknown selector {" + std::string(1, static_cast<char>(c)));
      }
      continue;
    }
    if (set == 'C') {
      if (b > 99) return Refuse("CODE128 code set C takes values 0 to 99, not " + std::to_string(b));
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02u", static_cast<unsigned>(b));
      content += pair;
    } else {
      content += static_cast<char>(b);
    }
    ++i;
  }
  if (content.empty()) return Refuse("CODE128 data holds no characters");
  Symbol s = NewSymbol(BARCODE_CODE128);
  SymbolResult r = Encode(s, content, "CODE128");
  if (r.modules) r.modules->note = note;
  return r;
}

// GS1 data with its application identifiers in parentheses, "(01)0123...",
// as zint takes it: "[01]0123...".
std::string Gs1Content(std::span<const uint8_t> data) {
  std::string s = Text(data);
  std::replace(s.begin(), s.end(), '(', '[');
  std::replace(s.begin(), s.end(), ')', ']');
  return s;
}

}  // namespace

const char* BarcodeTypeName(uint8_t m) {
  switch (m) {
    case 0: case 65: return "UPC-A";
    case 1: case 66: return "UPC-E";
    case 2: case 67: return "EAN-13";
    case 3: case 68: return "EAN-8";
    case 4: case 69: return "CODE39";
    case 5: case 70: return "ITF";
    case 6: case 71: return "CODABAR";
    case 72: return "CODE93";
    case 73: return "CODE128";
    case 74: return "GS1-128";
    case 75: return "GS1 DataBar Omnidirectional";
    case 76: return "GS1 DataBar Truncated";
    case 77: return "GS1 DataBar Limited";
    case 78: return "GS1 DataBar Expanded";
    case 79: return "CODE128 auto";
    default: return nullptr;
  }
}

SymbolResult EncodeBarcode(uint8_t m, std::span<const uint8_t> data) {
  const char* name = BarcodeTypeName(m);
  if (!name) return Refuse("no barcode type " + std::to_string(m));
  const std::string what = name;
  const uint8_t type = m >= 65 ? static_cast<uint8_t>(m - 65) : m;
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
      Symbol s = NewSymbol(data.size() == 8 ? BARCODE_EANX_CHK : BARCODE_EANX);
      return Encode(s, Text(data), what);
    }
    case 4: {  // CODE39: the start and stop characters are added when not sent
      std::span<const uint8_t> d = data;
      if (!d.empty() && d.front() == '*') d = d.subspan(1);
      if (!d.empty() && d.back() == '*') d = d.first(d.size() - 1);
      if (d.empty()) return Refuse("CODE39 data holds no characters");
      Symbol s = NewSymbol(BARCODE_CODE39);
      return Encode(s, Text(d), what);
    }
    case 5: {  // ITF: pairs of digits; an odd last digit is left out
      if (data.size() < 2 || !AllDigits(data)) return Refuse("ITF needs at least two digits");
      Symbol s = NewSymbol(BARCODE_C25INTER);
      SymbolResult r = Encode(s, Text(data.first(data.size() & ~size_t{1})), what);
      if (r.modules && data.size() % 2) r.modules->note = "its odd last digit left out";
      return r;
    }
    case 6: {  // CODABAR: with its start and stop characters A to D
      std::string text = Text(data);
      for (char& c : text) {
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
    case 9: {  // GS1-128
      Symbol s = NewSymbol(BARCODE_GS1_128);
      s->input_mode = GS1_MODE;
      return Encode(s, Gs1Content(data), what);
    }
    case 10:
    case 11:
    case 12: {  // GS1 DataBar: 13 digits of the GTIN, its check digit added
      if (!digits({13})) return Refuse(what + " needs 13 digits");
      Symbol s = NewSymbol(type == 12 ? BARCODE_DBAR_LTD : BARCODE_DBAR_OMN);
      return Encode(s, Text(data), what);
    }
    case 13: {  // GS1 DataBar Expanded
      Symbol s = NewSymbol(BARCODE_DBAR_EXP);
      s->input_mode = GS1_MODE;
      return Encode(s, Gs1Content(data), what);
    }
    case 14: {  // CODE128 with the code sets left to the printer
      if (data.empty()) return Refuse("CODE128 data holds no characters");
      Symbol s = NewSymbol(BARCODE_CODE128);
      return Encode(s, Text(data), what);
    }
    default:
      return Refuse("no barcode type " + std::to_string(m));
  }
}

SymbolResult EncodeQrCode(const QrCodeSymbol& qr) {
  if (qr.data.empty()) return Refuse("QR Code: no data stored");
  Symbol s = NewSymbol(qr.model == 51 ? BARCODE_MICROQR : BARCODE_QRCODE);
  if (s) s->option_1 = qr.errorLevel >= 48 && qr.errorLevel <= 51 ? qr.errorLevel - 47 : 1;  // L, M, Q, H
  SymbolResult r = Encode(s, std::string(qr.data.begin(), qr.data.end()), "QR Code");
  if (r.modules && qr.model == 49) r.modules->note = "model 1 drawn as model 2";
  return r;
}

SymbolResult EncodePdf417(const Pdf417Symbol& pdf) {
  if (pdf.data.empty()) return Refuse("PDF417: no data stored");
  Symbol s = NewSymbol(pdf.truncated ? BARCODE_PDF417COMP : BARCODE_PDF417);
  if (s) {
    if (pdf.errorMode == 48 && pdf.errorValue >= 48 && pdf.errorValue <= 56) s->option_1 = pdf.errorValue - 48;
    if (pdf.columns >= 1 && pdf.columns <= 30) s->option_2 = pdf.columns;
    if (pdf.rows >= 3 && pdf.rows <= 90) s->option_3 = pdf.rows;
  }
  return Encode(s, std::string(pdf.data.begin(), pdf.data.end()), "PDF417");
}

}  // namespace tovek::vprinter
