#include "service_object/print/print_pipeline.h"

#include <string>

#include "platform/opos/opos_constants.h"

namespace tovek::so {

namespace {

// The text as BinaryConversion gives it: as converted, decoded from
// hexadecimal pairs up to the first zero byte, or no text for other values.
std::string PreparedText(const ServiceObjectState& state, std::string text) {
  if (state.BinaryConversion == OPOS_BC_NONE) return text;
  if (state.BinaryConversion != OPOS_BC_NIBBLE) return {};
  std::string decoded = DecodeHexPairs(text);
  const size_t end = decoded.find('\0');
  if (end != std::string::npos) decoded.resize(end);
  return decoded;
}

void SelectPrinterAndRecover(ByteSink& out) {
  out.Write({0x1B, 0x3D, 0x01});  // ESC = 1: select the printer
  out.Write({0x10, 0x05, 0x02});  // DLE ENQ 2: recover, clearing the buffers
}

}  // namespace

void SendStyleReset(ByteSink& out) {
  out.Write({0x1D, 0x21, 0x00});  // GS ! 0: normal size
  out.Write({0x1B, 0x47, 0x00});  // ESC G 0: double-strike off
  out.Write({0x1B, 0x2D, 0x00});  // ESC - 0: underline off
  out.Write({0x1D, 0x42, 0x00});  // GS B 0: reverse off
}

void PrintNormal(PrintContext& context, const TextEncoder& encoder, std::u16string_view data) {
  if (context.comPortNumber == 1 || context.comPortNumber == 2) context.out.OpenSerialPort();
  std::string text = encoder.Encode(data, kTextCapacity);
  SelectPrinterAndRecover(context.out);
  ServiceObjectState& s = context.state;
  if (s.MapMode == PTR_MM_DOTS) {
    context.out.Write({0x1B, 0x21, 0x00});  // ESC ! 0: font A
    s.RecLineChars = 42;
    context.out.Write({0x1D, 0x4C, 0x00, 0x00});  // GS L 0 0: left margin 0
  } else if (s.MapMode == PTR_MM_TWIPS) {
    context.out.Write({0x1B, 0x21, 0x01});  // ESC ! 1: font B
    s.RecLineChars = 58;
    context.out.Write({0x1D, 0x4C, 0x00, 0x00});
  }
  WritePrintData(context, PreparedText(s, std::move(text)), kTextCapacity);
  SendStyleReset(context.out);
}

void PrintImmediate(PrintContext& context, const TextEncoder& encoder, std::u16string_view data) {
  SelectPrinterAndRecover(context.out);
  std::string text = encoder.Encode(data, kImmediateTextCapacity);
  WritePrintData(context, PreparedText(context.state, std::move(text)), kImmediateSequenceCapacity);
  SendStyleReset(context.out);
}

void PrintTwoNormal(PrintContext& context, const TextEncoder& encoder, std::u16string_view data1) {
  context.out.Write({0x1B, 0x3D, 0x01});
  std::string text = encoder.Encode(data1, kTextCapacity);
  const LONG conversion = context.state.BinaryConversion;
  if (conversion == OPOS_BC_NONE) {
    WritePrintData(context, text, kTextCapacity);
  } else if (conversion == OPOS_BC_NIBBLE) {
    // Every decoded byte, zero bytes included; no escape sequences.
    for (char b : DecodeHexPairs(text)) context.out.Write(static_cast<BYTE>(b));
  }
  SendStyleReset(context.out);
}

void ValidateSequence(PrintContext& context, const TextEncoder& encoder, std::u16string_view data) {
  TranslateSequence(context, encoder.Encode(data, kTextCapacity));
}

void TransactionPrint(ByteSink& out, LONG control) {
  out.Write({0x1B, 0x3D, 0x01});        // ESC = 1: select the printer
  out.Write({0x1B, 0x52, 0x00});        // ESC R 0: international character set U.S.A.
  out.Write({0x1D, 0x4C, 0x00, 0x00});  // GS L 0 0: left margin 0
  out.Write({0x1B, 0x21, 0x00});        // ESC ! 0: print mode 0
  out.Write({0x1B, 0x74, 0x00});        // ESC t 0: code table PC437
  out.Write({0x1B, 0x7B, 0x00});        // ESC { 0: upside-down off
  if (control == PTR_TP_TRANSACTION) {
    out.Write({0x1B, 0x33, 0x3C});  // ESC 3 60: line spacing 60 units
    out.Write({0x1D, 0x62, 0x01});  // GS b 1: smoothing on
  } else if (control == PTR_TP_NORMAL) {
    // GS ( H, 6 parameter bytes, fn 48, m 48, process id "0001": the printer
    // answers when it gets here (the answer is not read).
    out.Write({0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31});
  }
}

void CutPaper(ByteSink& out, LONG percentage) {
  if (percentage == 100) {
    out.Write({0x1B, 0x69});  // ESC i: cut
  } else {
    out.Write({0x1D, 0x56, 0x42, static_cast<BYTE>(percentage & 0xFF)});  // GS V 66 p: feed p units, cut
  }
}

void RotatePrint(ByteSink& out, LONG rotation) {
  out.Write({0x1B, 0x56, rotation == PTR_RP_LEFT90 ? BYTE{1} : BYTE{0}});  // ESC V n: 90-degree rotation
}

}  // namespace tovek::so
