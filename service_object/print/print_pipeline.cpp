/*
 * Turns print calls into ESC/POS commands written in order to a ByteSink. PrintNormal and
 * PrintImmediate select the printer, encode the text, apply BinaryConversion, hand the result to
 * WritePrintData and reset the style; PrintTwoNormal differs in how it decodes, and
 * ValidateSequence translates without any framing. The PrintContext carries the sink, port number
 * and object state through them, and PrintNormal also changes that state. The paper functions need
 * the sink alone.
 */
#include "service_object/print/print_pipeline.h"

#include <string>

#include "escpos/commands.h"
#include "platform/opos/opos_constants.h"

namespace tovek::so {

namespace {

// The text as BinaryConversion gives it: as converted, decoded from
// hexadecimal pairs up to the first zero byte, or no text for other values.
std::string PreparedText(const ServiceObjectState& state, std::string text) {
  if (state.BinaryConversion == OPOS_BC_NONE) return text;
  if (state.BinaryConversion != OPOS_BC_NIBBLE) return {};
  std::string decoded = DecodeHexPairs(text);
  // Hexadecimal input can produce zero bytes that the encoder would have stopped at: "410042"
  // decodes to 41 00 42 and leaves "A".
  const size_t end = decoded.find('\0');
  if (end != std::string::npos) decoded.resize(end);
  return decoded;
}

void SelectPrinterAndRecover(ByteSink& out) {
  out.Write(escpos::SelectPeripheral(escpos::kPrinterSelected));
  out.Write(escpos::RealTimeRequest(escpos::kRecoverClearingBuffers));
}

}  // namespace

// Undoes what escape sequences in the text switched on, so that a style does not carry over into
// the next call.
void SendStyleReset(ByteSink& out) {
  out.Write(escpos::CharacterSize(escpos::Magnification(1, 1)));
  out.Write(escpos::DoubleStrike(false));
  out.Write(escpos::Underline(0));
  out.Write(escpos::Reverse(false));
}

void PrintNormal(PrintContext& context, const TextEncoder& encoder, std::u16string_view data) {
  // Opens the port before the first byte goes out; other port numbers skip this.
  if (context.comPortNumber == 1 || context.comPortNumber == 2) context.out.OpenSerialPort();
  std::string text = encoder.Encode(data, kTextCapacity);
  SelectPrinterAndRecover(context.out);
  ServiceObjectState& s = context.state;
  // Sets font and RecLineChars together before the text is written. Other map modes send neither
  // command and keep the earlier line width.
  if (s.MapMode == PTR_MM_DOTS) {
    context.out.Write(escpos::PrintMode(0));  // font A
    s.RecLineChars = 42;
    context.out.Write(escpos::LeftMargin(0));
  } else if (s.MapMode == PTR_MM_TWIPS) {
    context.out.Write(escpos::PrintMode(escpos::kModeFontB));
    s.RecLineChars = 58;
    context.out.Write(escpos::LeftMargin(0));
  }
  WritePrintData(context, PreparedText(s, std::move(text)), kTextCapacity);
  SendStyleReset(context.out);
}

// Unlike PrintNormal, opens no port and leaves font and margin alone. The text is cut at 255
// bytes.
void PrintImmediate(PrintContext& context, const TextEncoder& encoder, std::u16string_view data) {
  SelectPrinterAndRecover(context.out);
  std::string text = encoder.Encode(data, kImmediateTextCapacity);
  WritePrintData(context, PreparedText(context.state, std::move(text)), kImmediateSequenceCapacity);
  SendStyleReset(context.out);
}

// Sends no recovery request. An unknown BinaryConversion prints nothing, yet selection and style
// reset still go out.
void PrintTwoNormal(PrintContext& context, const TextEncoder& encoder, std::u16string_view data1) {
  context.out.Write(escpos::SelectPeripheral(escpos::kPrinterSelected));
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
  out.Write(escpos::SelectPeripheral(escpos::kPrinterSelected));
  out.Write(escpos::InternationalSet(escpos::kUsa));
  out.Write(escpos::LeftMargin(0));
  out.Write(escpos::PrintMode(0));
  out.Write(escpos::CodeTable(escpos::kPc437));
  out.Write(escpos::UpsideDown(false));
  if (control == PTR_TP_TRANSACTION) {
    out.Write(escpos::LineSpacing(60));
    out.Write(escpos::Smoothing(true));
  } else if (control == PTR_TP_NORMAL) {
    // The printer answers when it gets here (the answer is not read).
    out.Write(escpos::ProcessIdResponse("0001"));
  }
}

void CutPaper(ByteSink& out, LONG percentage) {
  if (percentage == 100) {
    out.Write(escpos::CutNow());
  } else {
    // Only the low byte is sent: 356 becomes 100 here and still feeds, since the test above sees
    // the full value.
    out.Write(escpos::Cut(escpos::kFeedAndCut, static_cast<BYTE>(percentage & 0xFF)));  // feed p units
  }
}

void RotatePrint(ByteSink& out, LONG rotation) {
  out.Write(escpos::Rotate90(rotation == PTR_RP_LEFT90));
}

}  // namespace tovek::so
