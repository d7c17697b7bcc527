// Status and real-time commands: DLE EOT / ENQ / DC4 (executed as they
// arrive, also inside another command), the drawer pulse and buzzer, the
// printer ID and status requests, the process-id response, the maintenance
// counters and NV user memory, macros, the self-test page.
#include <algorithm>

#include "simulator/commands/family.h"
#include "simulator/commands/self_test_page.h"

namespace tovek::vprinter {
namespace {

constexpr uint8_t kDrawerOpenStatus = escpos::kStatusPin3Low;
constexpr int kSelfTestFeedLines = 3;  // fed below the self-test page before its cut

void RealTimeStatus(CommandContext& ctx, const Command& c) {
  // Offline, error and paper status: nothing to report.
  if (c[2] != escpos::kPrinterStatus) return ctx.Answer(escpos::kStatusFixedBits);
  if (ctx.State().drawerOpen) ctx.Note(", drawer open");
  ctx.Answer(ctx.State().drawerOpen ? kDrawerOpenStatus : ctx.Settings().status);
}

void NotAnswered(CommandContext& ctx, const Command&) { ctx.Note(": not answered"); }

void RealTimeRequest(CommandContext& ctx, const Command& c) {
  static const char* const kNames[] = {"", "recover from an error and restart", "recover from an error, buffers cleared",
                                       "cancel waiting for the slip"};
  ctx.Describe(std::string("real-time request: ") + kNames[c[2]]);
}

void Pulse(CommandContext& ctx, const Command&) {
  ctx.OpenDrawer();
  ctx.Note(", drawer opens");
}

void ClearBuffers(CommandContext& ctx, const Command& c) {
  static constexpr uint8_t kSequence[] = {1, 3, 20, 1, 6, 2, 8};
  if (!std::equal(std::begin(kSequence), std::end(kSequence), c.head.begin() + 3)) {
    return ctx.Note(": not the clear sequence, ignored");
  }
  ctx.ClearParser();
  for (uint8_t b : {0x37, 0x25, 0x00}) ctx.Answer(b);
}

// GS I n: 1 model, 2 type, 3 version as one byte; 65 to 69 the firmware
// version, maker, model, serial number and fonts as "_" text NUL.
void PrinterId(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  std::string text;
  switch (n) {
    case 1: return ctx.Answer(ctx.Settings().printerId);
    case 2: return ctx.Answer(0x03);  // double-byte characters and an autocutter
    case 3: return ctx.Answer(0x10);
    case 65: text = kFirmwareVersion; break;
    case 66: text = "TOVEK"; break;
    case 67: text = ModelNameOf(ctx.State()); break;
    case 68: text = "VP0000001"; break;
    case 69: {
      static const char* const kFonts[] = {"PC437", "CHINA GB2312", "TAIWAN BIG-5", "JAPANESE JIS X 0208",
                                           "KOREAN KS X 1001"};
      const int type = ctx.State().compoundFontType;
      text = kFonts[type >= 1 && type <= 4 ? type : 0];
      break;
    }
    default: return ctx.Note(": not answered");
  }
  ctx.Answer('_');
  for (char b : text) ctx.Answer(static_cast<uint8_t>(b));
  ctx.Answer(0x00);
}

// ESC u n (peripheral device) and ESC v (paper sensor): all clear.
void SensorStatus(CommandContext& ctx, const Command&) { ctx.Answer(0x00); }

// GS g 2 m nL nH: a maintenance counter as "_" decimal digits NUL; this printer counts its cuts.
void MaintenanceCounter(CommandContext& ctx, const Command& c) {
  const std::string value = c.U16(4) == 50 ? std::to_string(ctx.State().cuts) : "0";
  ctx.Answer('_');
  for (char b : value) ctx.Answer(static_cast<uint8_t>(b));
  ctx.Answer(0x00);
}

void TransmitStatus(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  if (n == 1) return ctx.Answer(0x00);  // paper present
  if (n == 2) return ctx.Answer(ctx.State().drawerOpen ? 0x00 : 0x01);
  ctx.Note(": not answered");
}

// GS ( H fn 48 m d1..d4: the process-id response 37 22 d1..d4 00.
void ProcessId(CommandContext& ctx, const Command& c) {
  if (!c.DataHeld() || c.data.size() != 6 || c.data[0] != 48) return;
  ctx.Describe("process-id response request");
  ctx.Note(", process id \"" + Printable(c.data.subspan(2, 4)) + "\"");
  if (!ctx.Settings().answerProcessId) return ctx.Note(": not answered");
  const uint8_t response[] = {0x37, 0x22, c.data[2], c.data[3], c.data[4], c.data[5], 0x00};
  for (uint8_t r : response) ctx.Answer(r);
}

// The self-test page: its lines (self_test_page.h), then the paper is fed
// and cut.
void SelfTest(CommandContext& ctx, const Command&) {
  PrinterState& s = ctx.State();
  ++s.testPagesPrinted;
  ++s.cuts;
  s.selfTestLines = SelfTestPage(s, RecordPrintDots(s));
  for (const std::string& line : s.selfTestLines) ctx.Log("self-test page: " + line);
}

// Laid out for the paper it is printed on (which a renderer may be told).
void DrawSelfTest(PageContext& page, const Command&) {
  page.PrintTextLines(SelfTestPage(page.State(), page.PaperPrintDots()));
  page.Cut(kSelfTestFeedLines * page.LineSpacing());
}

constexpr CommandRow kRows[] = {
    {.prefix = kDle, .code = escpos::kEot, .selector = SelRange(1, 4), .length = Fixed(3),
     .name = "transmit real-time status", .run = RealTimeStatus, .flags = kRealTime,
     .sample = escpos::TransmitStatus(escpos::kPrinterStatus)},
    {.prefix = kDle, .code = escpos::kEot, .selector = Sel(7, 8), .length = Fixed(4), .name = "transmit ink status",
     .run = NotAnswered, .flags = kRealTime, .sample = "\x10\x04\x07\x01"sv},
    {.prefix = kDle, .code = escpos::kEnq, .selector = SelRange(1, 3), .length = Fixed(3), .name = "real-time request",
     .run = RealTimeRequest, .flags = kRealTime, .sample = escpos::RealTimeRequest(escpos::kRecoverClearingBuffers)},
    {.prefix = kDle, .code = escpos::kDc4, .selector = Sel(1), .length = Fixed(5), .name = "drawer pulse", .run = Pulse,
     .flags = kRealTime, .sample = escpos::DrawerPulse(escpos::kDrawerPin2, 1)},
    {.prefix = kDle, .code = escpos::kDc4, .selector = Sel(2), .length = Fixed(5), .name = "power off",
     .flags = kRealTime, .sample = "\x10\x14\x02\x01\x08"sv},
    {.prefix = kDle, .code = escpos::kDc4, .selector = Sel(3), .length = Fixed(8), .name = "sound the buzzer",
     .flags = kRealTime, .sample = "\x10\x14\x03\x01\x01\x01\x01\x01"sv},
    {.prefix = kDle, .code = escpos::kDc4, .selector = Sel(7), .length = Fixed(4), .name = "transmit specified status",
     .run = NotAnswered, .flags = kRealTime, .sample = "\x10\x14\x07\x01"sv},
    {.prefix = kDle, .code = escpos::kDc4, .selector = Sel(8), .length = Fixed(10), .name = "clear buffers",
     .run = ClearBuffers, .flags = kRealTime, .sample = "\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08"sv},
    {.prefix = kEsc, .code = 'p', .length = Fixed(5), .name = "generate pulse", .run = Pulse,
     .sample = escpos::GeneratePulse(escpos::kDrawerPin2, 25, 250)},
    {.prefix = kEsc, .code = 0x88, .length = Fixed(2), .name = "print test page", .run = SelfTest,
     .page = PageEffect::kCut, .render = DrawSelfTest, .sample = escpos::PrintTestPage()},
    {.prefix = kGs, .code = 'I', .length = Fixed(3), .name = "transmit printer ID", .run = PrinterId,
     .sample = escpos::TransmitPrinterId(escpos::kModelId)},
    {.prefix = kGs, .code = 'r', .length = Fixed(3), .name = "transmit status", .run = TransmitStatus,
     .sample = "\x1Dr\x02"sv},
    {.prefix = kGs, .code = 'a', .length = Fixed(3), .name = "automatic status back", .sample = "\x1D" "a\x00"sv},
    {.prefix = kGs, .code = 'j', .length = Fixed(3), .name = "automatic status back for ink",
     .sample = "\x1Dj\x00"sv},
    {.prefix = kEsc, .code = 'u', .length = Fixed(3), .name = "transmit peripheral device status",
     .run = SensorStatus, .sample = "\x1Bu\x00"sv},
    {.prefix = kEsc, .code = 'v', .length = Fixed(2), .name = "transmit paper sensor status", .run = SensorStatus,
     .sample = "\x1Bv"sv},
    {.prefix = kEsc, .code = 'B', .length = Fixed(4), .name = "sound the buzzer", .sample = "\x1B" "B\x02\x01"sv},
    {.prefix = kGs, .code = 'g', .selector = Sel('0'), .length = Fixed(6), .name = "initialize maintenance counter",
     .flags = kShowSelectorChar, .sample = "\x1Dg0\x00\x14\x00"sv},
    {.prefix = kGs, .code = 'g', .selector = Sel('2'), .length = Fixed(6), .name = "transmit maintenance counter",
     .run = MaintenanceCounter, .flags = kShowSelectorChar, .sample = "\x1Dg2\x00\x32\x00"sv},
    {.prefix = kGs, .code = 'z', .selector = Sel('0'), .length = Fixed(5), .name = "online recovery wait time",
     .flags = kShowSelectorChar, .sample = "\x1Dz0\x02\x02"sv},
    // Macros are recorded by the printer, not by this one: GS ^ runs nothing.
    {.prefix = kGs, .code = ':', .length = Fixed(2), .name = "start or end macro definition",
     .sample = "\x1D:"sv},
    {.prefix = kGs, .code = '^', .length = Fixed(5), .name = "execute macro (not recorded here)",
     .page = PageEffect::kPrint, .sample = "\x1D^\x01\x00\x00"sv},
    // The counter printing of older printers.
    {.prefix = kGs, .code = 'C', .selector = Sel('0'), .length = Fixed(5), .name = "counter print mode",
     .flags = kShowSelectorChar, .sample = "\x1D" "C0\x05\x00"sv},
    {.prefix = kGs, .code = 'C', .selector = Sel('1'), .length = Fixed(9), .name = "counter mode",
     .flags = kShowSelectorChar, .sample = "\x1D" "C1\x01\x00\x10\x00\x01\x01"sv},
    {.prefix = kGs, .code = 'C', .selector = Sel('2'), .length = Fixed(5), .name = "counter value",
     .flags = kShowSelectorChar, .sample = "\x1D" "C2\x01\x00"sv},
    {.prefix = kGs, .code = 'c', .length = Fixed(2), .name = "print counter", .page = PageEffect::kPrint,
     .sample = "\x1D" "c"sv},
    // FS g 1 m a1..a4 nL nH d1..dk writes, FS g 2 m a1..a4 nL nH reads the NV user memory.
    {.prefix = kFs, .code = 'g', .selector = Sel('1'), .length = Counted(10, HeadU16(8)),
     .name = "write NV user memory", .flags = kShowSelectorChar, .sample = "\x1Cg1\x00\x00\x00\x00\x00\x02\x00" "ab"sv},
    {.prefix = kFs, .code = 'g', .selector = Sel('2'), .length = Fixed(10), .name = "read NV user memory",
     .run = NotAnswered, .flags = kShowSelectorChar, .sample = "\x1Cg2\x00\x00\x00\x00\x00\x02\x00"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('H'), .length = Counted(5, HeadU16(3)), .name = "extended command",
     .run = ProcessId, .flags = kShowSelectorChar | kShowHeldData,
     .sample = escpos::ProcessIdResponse("0001")},
};

}  // namespace

std::span<const CommandRow> StatusAndRealTimeCommands() { return kRows; }

}  // namespace tovek::vprinter
