// The command families with a length field: ESC ( fn pL pH, GS ( fn pL pH,
// FS ( fn pL pH. Each family letter has a row with its name; the forms that
// the printer acts on (GS ( H, GS ( k, GS ( L, FS ( C) are handled here or in
// the other families; the rest give every other function its length.
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

// FS ( C fn 48 m: the character encoding, one byte (1) or UTF-8 (2); fn 60 the font priority.
void CharacterEncoding(CommandContext& ctx, const Command&) {
  const std::vector<uint8_t>& d = ctx.Pending().dataHead;
  if (d.size() >= 2 && d[0] == 48) {
    const int m = DigitParameter(d[1]);
    if (m == 1 || m == 2) {
      Print(ctx).utf8 = m == 2;
      return ctx.Describe(m == 2 ? "character encoding: UTF-8" : "character encoding: one byte");
    }
    return ctx.Describe("character encoding: no such encoding");
  }
  if (d.size() >= 1 && d[0] == 60) return ctx.Describe("character encoding: font priority");
}

// GS ( N: character colour (fn 48), background colour (fn 49), shading (fn 50).
void DrawCharacterEffects(PageContext& page, const Command& c) {
  const std::span<const uint8_t> d = c.data;
  if (d.size() < 2) return;
  const bool on = d[1] != 0 && d[1] != '0';
  if (d[0] == 49 && on) page.Note("; not drawn: a background colour, the characters print on white");
  if (d[0] == 50 && on) page.Note("; not drawn: shading, the characters print without it");
}

// FS ( E fn 62..64: logos the printer adds to every receipt by itself.
void DrawReceiptEnhancement(PageContext& page, const Command& c) {
  if (!c.data.empty() && c.data[0] >= 62 && c.data[0] <= 64) {
    page.Note("; not drawn: automatic top and bottom logos are not added to the receipts");
  }
}

constexpr uint16_t kFlags = kShowSelectorChar | kShowHeldData;

constexpr CommandRow kRows[] = {
    {.prefix = kGs, .code = '(', .length = Counted(5, HeadU16(3)), .name = "extended command", .flags = kFlags,
     .sample = "\x1D(z\x03\x00\x01\x49\x4E"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('A'), .length = Counted(5, HeadU16(3)), .name = "test print",
     .flags = kFlags, .page = PageEffect::kPrint, .sample = "\x1D(A\x02\x00\x00\x02"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('C'), .length = Counted(5, HeadU16(3)), .name = "edit NV user memory",
     .flags = kFlags, .sample = "\x1D(C\x05\x00\x00\x30\x00\x20\x20"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('D'), .length = Counted(5, HeadU16(3)),
     .name = "real-time commands on or off", .flags = kFlags, .sample = "\x1D(D\x05\x00\x14\x01\x00\x02\x00"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('E'), .length = Counted(5, HeadU16(3)), .name = "user setup",
     .flags = kFlags, .sample = "\x1D(E\x03\x00\x01\x49\x4E"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('K'), .length = Counted(5, HeadU16(3)), .name = "print control",
     .flags = kFlags, .sample = "\x1D(K\x02\x00\x31\x06"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('M'), .length = Counted(5, HeadU16(3)), .name = "customize values",
     .flags = kFlags, .sample = "\x1D(M\x02\x00\x01\x01"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('N'), .length = Counted(5, HeadU16(3)), .name = "character effects",
     .flags = kFlags, .page = PageEffect::kState, .render = DrawCharacterEffects,
     .sample = "\x1D(N\x02\x00\x30\x31"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('P'), .length = Counted(5, HeadU16(3)), .name = "page mode settings",
     .flags = kFlags, .page = PageEffect::kState, .sample = "\x1D(P\x08\x00\x30\x00\x00\x00\x00\x40\x02\x00"sv},
    {.prefix = kGs, .code = '(', .selector = Sel('Q'), .length = Counted(5, HeadU16(3)), .name = "drawing",
     .flags = kFlags, .page = PageEffect::kPrint,
     .sample = "\x1D(Q\x0C\x00\x30\x00\x00\x00\x00\x40\x02\x00\x00\x01\x01\x01"sv},
    {.prefix = kFs, .code = '(', .length = Counted(5, HeadU16(3)), .name = "extended command", .flags = kFlags,
     .sample = "\x1C(z\x02\x00\x30\x40"sv},
    {.prefix = kFs, .code = '(', .selector = Sel('A'), .length = Counted(5, HeadU16(3)),
     .name = "double-byte character style", .flags = kFlags, .page = PageEffect::kState,
     .sample = "\x1C(A\x02\x00\x30\x00"sv},
    {.prefix = kFs, .code = '(', .selector = Sel('C'), .length = Counted(5, HeadU16(3)), .name = "character encoding",
     .run = CharacterEncoding, .data = KeepDataHead, .flags = kFlags, .page = PageEffect::kState,
     .sample = "\x1C(C\x02\x00\x30\x02"sv},
    {.prefix = kFs, .code = '(', .selector = Sel('E'), .length = Counted(5, HeadU16(3)), .name = "receipt enhancement",
     .flags = kFlags, .render = DrawReceiptEnhancement,
     .sample = "\x1C(E\x03\x00\x3D\x02\x30"sv},
    {.prefix = kFs, .code = '(', .selector = Sel('L'), .length = Counted(5, HeadU16(3)),
     .name = "label and black mark paper", .flags = kFlags, .sample = "\x1C(L\x02\x00\x41\x30"sv},
    {.prefix = kFs, .code = '(', .selector = Sel('e'), .length = Counted(5, HeadU16(3)),
     .name = "extended automatic status back", .flags = kFlags, .sample = "\x1C(e\x02\x00\x33\x08"sv},
    {.prefix = kEsc, .code = '(', .length = Counted(5, HeadU16(3)), .name = "extended command", .flags = kFlags,
     .sample = "\x1B(z\x04\x00\x30\x01\x01\x01"sv},
    {.prefix = kEsc, .code = '(', .selector = Sel('A'), .length = Counted(5, HeadU16(3)), .name = "beeper",
     .flags = kFlags, .sample = "\x1B(A\x04\x00\x30\x01\x01\x01"sv},
    {.prefix = kEsc, .code = '(', .selector = Sel('Y'), .length = Counted(5, HeadU16(3)), .name = "batch print",
     .flags = kFlags, .sample = "\x1B(Y\x02\x00\x30\x01"sv},
};

}  // namespace

std::span<const CommandRow> ExtendedCommands() { return kRows; }

}  // namespace tovek::vprinter
