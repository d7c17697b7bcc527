// Status and real-time commands: DLE EOT / ENQ / DC4 (executed as they
// arrive, also inside another command), the drawer pulse, the printer ID and
// status requests, the process-id response, the self-test page.
#include <algorithm>

#include "platform/base/font_layout.h"
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

constexpr uint8_t kDrawerOpenStatus = 0x12;

void RealTimeStatus(CommandContext& ctx, const Command& c) {
  if (c[2] != 1) return ctx.Answer(0x12);  // offline, error and paper status: nothing to report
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

void PrinterId(CommandContext& ctx, const Command& c) {
  if (DigitParameter(c[2]) != 1) return ctx.Note(": not answered");
  ctx.Answer(ctx.Settings().printerId);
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

std::string TrimmedText(std::span<const uint8_t> bytes) {
  size_t end = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
  while (end > 0 && bytes[end - 1] == ' ') --end;
  return Printable(bytes.first(end));
}

// The self-test page prints the headings and the code page names and ESC t
// positions of the font data image the printer holds.
void SelfTest(CommandContext& ctx, const Command&) {
  PrinterState& s = ctx.State();
  ++s.testPagesPrinted;
  s.selfTestLines.clear();
  if (s.fontImage.size() != kFontImageSize) {
    s.selfTestLines.push_back("built-in self-test (no font data image downloaded)");
  } else {
    using namespace tovek::font;
    const std::span<const uint8_t> image(s.fontImage);
    s.selfTestLines.push_back(TrimmedText(image.subspan(kHeading1, kHeading1Length)));
    s.selfTestLines.push_back(TrimmedText(image.subspan(kHeading2, kHeading2Length)));
    for (size_t r = 0; r < kCodePageRows; ++r) {
      s.selfTestLines.push_back(TrimmedText(image.subspan(kNameLines + kNameLineStride * r, kNameLineText)) +
                                "  (ESC t " + std::to_string(image[kPositions + r]) + ")");
    }
  }
  for (const std::string& line : s.selfTestLines) ctx.Log("self-test page: " + line);
}

const CommandRow kRows[] = {
    {.prefix = kDle, .code = 0x04, .selector = SelRange(1, 4), .length = Fixed(3),
     .name = "transmit real-time status", .run = RealTimeStatus, .flags = kRealTime, .sample = "\x10\x04\x01"sv},
    {.prefix = kDle, .code = 0x04, .selector = Sel(7, 8), .length = Fixed(4), .name = "transmit ink status",
     .run = NotAnswered, .flags = kRealTime, .sample = "\x10\x04\x07\x01"sv},
    {.prefix = kDle, .code = 0x05, .selector = SelRange(1, 3), .length = Fixed(3), .name = "real-time request",
     .run = RealTimeRequest, .flags = kRealTime, .sample = "\x10\x05\x02"sv},
    {.prefix = kDle, .code = 0x14, .selector = Sel(1), .length = Fixed(5), .name = "drawer pulse", .run = Pulse,
     .flags = kRealTime, .sample = "\x10\x14\x01\x00\x01"sv},
    {.prefix = kDle, .code = 0x14, .selector = Sel(2), .length = Fixed(5), .name = "power off", .flags = kRealTime,
     .sample = "\x10\x14\x02\x01\x08"sv},
    {.prefix = kDle, .code = 0x14, .selector = Sel(3), .length = Fixed(8), .name = "sound the buzzer",
     .flags = kRealTime, .sample = "\x10\x14\x03\x01\x01\x01\x01\x01"sv},
    {.prefix = kDle, .code = 0x14, .selector = Sel(7), .length = Fixed(4), .name = "transmit specified status",
     .run = NotAnswered, .flags = kRealTime, .sample = "\x10\x14\x07\x01"sv},
    {.prefix = kDle, .code = 0x14, .selector = Sel(8), .length = Fixed(10), .name = "clear buffers",
     .run = ClearBuffers, .flags = kRealTime, .sample = "\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08"sv},
    {.prefix = kEsc, .code = 'p', .length = Fixed(5), .name = "generate pulse", .run = Pulse,
     .sample = "\x1Bp\x00\x19\xFA"sv},
    {.prefix = kEsc, .code = 0x88, .length = Fixed(2), .name = "print test page", .run = SelfTest,
     .page = PageEffect::kPrint, .sample = "\x1B\x88"sv},
    {.prefix = kGs, .code = 'I', .length = Fixed(3), .name = "transmit printer ID", .run = PrinterId,
     .sample = "\x1DI\x01"sv},
    {.prefix = kGs, .code = 'r', .length = Fixed(3), .name = "transmit status", .run = TransmitStatus,
     .sample = "\x1Dr\x02"sv},
    {.prefix = kGs, .code = 'a', .length = Fixed(3), .name = "automatic status back", .sample = "\x1D" "a\x00"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('H'), .length = Counted(5, HeadU16(3)), .name = "extended command",
     .run = ProcessId, .flags = kShowSelectorChar | kShowHeldData,
     .sample = "\x1D(H\x06\x00\x30\x30" "0001"sv},
};

}  // namespace

std::span<const CommandRow> StatusAndRealTimeCommands() { return kRows; }

}  // namespace tovek::vprinter
