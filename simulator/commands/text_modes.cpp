// Text and print modes: character size, font, emphasis, italic, underline,
// reverse, rotation, justification, spacing, margins, tabs, code tables, Kanji
// mode, page mode.
#include "simulator/commands/code_pages.h"
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

// The leading space is part of the result, so callers join it straight to a label: "italic" +
// OnOff(true) reads "italic on".
std::string OnOff(bool on) { return on ? " on" : " off"; }

// Assigning a fresh PrintState puts every mode field back to its default in one step, so a field
// added there is reset without a change here. Whatever lives in PrinterState beside it survives
// ESC @ unless this function clears it by name, as it does with the defined characters.
void Initialize(CommandContext& ctx, const Command&) {
  Print(ctx) = PrintState{};
  ctx.State().userCharacters.clear();
  // The downloaded bit image outlives ESC @ unless the settings say otherwise. The test for
  // columns keeps the note out of the log when there was no image to drop.
  if (ctx.Settings().initClearsBitImage && !ctx.State().bitImage.columns.empty()) {
    ctx.State().bitImage = BitImage{};
    ctx.Note(", downloaded bit image cleared");
  }
}

// Bit 0 alone decides, so 1 and 3 both select the printer and 2 deselects it. The row has no
// render function: the flag is just recorded.
void SelectPeripheral(CommandContext& ctx, const Command& c) {
  Print(ctx).peripheralOn = c[2] & 1;
  ctx.Describe(std::string("select peripheral device:") + OnOff(c[2] & 1));
}

// One byte sets font, emphasis, both scales and underline together, and a clear bit switches its
// attribute off. It therefore overrides earlier ESC M, ESC E, ESC - and GS ! settings, while
// italic, reverse and rotation stay. With only the double-height and double-width bits set, the
// result is font A at 2 x 2, neither emphasized nor underlined, described as "font A, double
// height, double width".
void SelectPrintMode(CommandContext& ctx, const Command& c) {
  PrintState& p = Print(ctx);
  const uint8_t n = c[2];
  // The raw byte is kept next to the decoded fields. ESC E, ESC -, ESC M and GS ! change only the
  // decoded ones, so after any of them the two may disagree, and the decoded fields are the
  // current ones.
  p.printMode = n;
  // ESC ! carries the font in bit 0, so the masked value is already the 0 or 1 that SelectFont
  // stores and DefineUserCharacters compares with.
  p.font = n & escpos::kModeFontB;
  p.emphasized = n & escpos::kModeEmphasized;
  // A clear bit writes 1 instead of leaving the scale alone, so a height of 4 set by GS ! becomes
  // 1 or 2 here.
  p.heightScale = n & escpos::kModeDoubleHeight ? 2 : 1;
  p.widthScale = n & escpos::kModeDoubleWidth ? 2 : 1;
  // ESC ! has one bit for underlining, so it can give only the 1-dot line; a 2-dot line set by ESC
  // - turns into 1 or 0.
  p.underline = n & escpos::kModeUnderline ? 1 : 0;
  std::string modes = p.font ? "font B" : "font A";
  if (p.emphasized) modes += ", emphasized";
  if (n & escpos::kModeDoubleHeight) modes += ", double height";
  if (n & escpos::kModeDoubleWidth) modes += ", double width";
  if (p.underline) modes += ", underline";
  ctx.Describe("select print mode: " + modes);
}

// Like the other on/off commands here, this looks at bit 0 alone. The character '1' (0x31)
// therefore switches on just as 1 does, and '0' (0x30) switches off.
void Emphasized(CommandContext& ctx, const Command& c) {
  Print(ctx).emphasized = c[2] & 1;
  ctx.Describe("emphasized" + OnOff(c[2] & 1));
}

void DoubleStrike(CommandContext& ctx, const Command& c) {
  Print(ctx).doubleStrike = c[2] & 1;
  ctx.Describe("double-strike" + OnOff(c[2] & 1));
}

// A mode above 2 is described as unknown and leaves the underline as it was.
void Underline(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  if (n > 2) return ctx.Describe("underline: no such mode");
  Print(ctx).underline = static_cast<uint8_t>(n);
  ctx.Describe(n == 0 ? "underline off" : "underline " + std::to_string(n) + "-dot");
}

// The number indexes kNames, so the range check has to come before both the store and the lookup.
// A rejected value keeps the former justification.
void Justify(CommandContext& ctx, const Command& c) {
  static const char* const kNames[] = {"left-justify", "centre", "right-justify"};
  const int n = DigitParameter(c[2]);
  if (n > 2) return ctx.Describe("justification: no such mode");
  Print(ctx).justification = static_cast<uint8_t>(n);
  ctx.Describe(kNames[n]);
}

// Any number is stored, even one with no code page behind it. DrawCodeTable is where a missing
// table is noticed and noted.
void CodeTable(CommandContext& ctx, const Command& c) { Print(ctx).codeTable = c[2]; }
// Stored unchecked as well: the state keeps the number sent, and DrawInternationalSet notes when
// USA is drawn in its place.
void InternationalSet(CommandContext& ctx, const Command& c) { Print(ctx).internationalSet = c[2]; }

void UpsideDown(CommandContext& ctx, const Command& c) {
  Print(ctx).upsideDown = c[2] & 1;
  ctx.Describe("upside-down printing" + OnOff(c[2] & 1));
}

// Modes 1 and 2 both end up as a plain "on"; which of the two was sent is not kept.
void Rotate(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  if (n > 2) return ctx.Describe("90-degree rotation: no such mode");
  Print(ctx).rotated90 = n != 0;
  ctx.Describe("90-degree rotation" + OnOff(n != 0));
}

// Only the flag changes. lineSpacing still holds the last ESC 3 value, so code that reads it must
// look at defaultLineSpacing first.
void DefaultLineSpacing(CommandContext& ctx, const Command&) { Print(ctx).defaultLineSpacing = true; }

// The flag must be cleared along with the store, or the new value would count for nothing. Because
// "default" is a flag and not a special number, ESC 3 0 remains a real spacing of 0.
void LineSpacing(CommandContext& ctx, const Command& c) {
  Print(ctx).defaultLineSpacing = false;
  Print(ctx).lineSpacing = c[2];
}

void RightSpacing(CommandContext& ctx, const Command& c) { Print(ctx).rightSpacing = c[2]; }

// This writes the same field as the font bit of ESC !, so whichever command came last decides,
// also for which font ESC & and ESC ? work on.
void SelectFont(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  if (n > 1) return ctx.Describe("select character font: no such font");
  Print(ctx).font = static_cast<uint8_t>(n);
  ctx.Describe(n ? "select character font: font B" : "select character font: font A");
}

// The high four bits hold the width less one and the low four the height less one: 0x32 gives
// width 4 and height 3. The nibbles can reach 16, but 8 is the limit, and both are checked before
// either is stored, so 0x80 (width 9, height 1) changes neither scale.
void CharacterSize(CommandContext& ctx, const Command& c) {
  const int width = (c[2] >> 4) + 1, height = (c[2] & 0x0F) + 1;
  if (width > 8 || height > 8) return ctx.Describe("character size: out of range");
  Print(ctx).widthScale = static_cast<uint8_t>(width);
  Print(ctx).heightScale = static_cast<uint8_t>(height);
  ctx.Describe("character size: width " + std::to_string(width) + ", height " + std::to_string(height));
}

void Reverse(CommandContext& ctx, const Command& c) {
  Print(ctx).reverse = c[2] & 1;
  ctx.Describe("reverse printing" + OnOff(c[2] & 1));
}

void Smoothing(CommandContext& ctx, const Command& c) {
  Print(ctx).smoothing = c[2] & 1;
  ctx.Describe("smoothing" + OnOff(c[2] & 1));
}

// The value is sent low byte first from byte 2 of the command, after the prefix and the code. It
// is stored as sent, without a check against the paper.
void LeftMargin(CommandContext& ctx, const Command& c) { Print(ctx).leftMargin = static_cast<uint16_t>(c.U16(2)); }
// Read like the left margin: the bytes 00 02 of the row's sample make 0x0200, a width of 512.
void PrintAreaWidth(CommandContext& ctx, const Command& c) {
  Print(ctx).printAreaWidth = static_cast<uint16_t>(c.U16(2));
}

// Byte 2 is the horizontal unit and byte 3 the vertical one. A zero is stored as it comes, as with
// the 0, 0 of the row's sample, and not replaced by a default here.
void MotionUnits(CommandContext& ctx, const Command& c) {
  Print(ctx).motionX = c[2];
  Print(ctx).motionY = c[3];
}

// The row's selector admits only 0, 1, '0' and '1', so testing bit 0 is exact here.
void Italic(CommandContext& ctx, const Command& c) {
  Print(ctx).italic = c[2] & 1;
  ctx.Describe("italic" + OnOff(c[2] & 1));
}

// ESC D n1 .. nk NUL: ascending columns; a column not above the one before ends the list.
void TabPositions(CommandContext& ctx, const Command& c) {
  PrintState& p = Print(ctx);
  // The old list goes before the new one is read, so ESC D followed directly by NUL clears the
  // tabs, and a shorter list leaves no old columns behind.
  p.tabs = {};
  p.tabCount = 0;
  uint8_t last = 0;
  for (uint8_t n : c.data) {
    // Starting from last = 0, the data 8, 16, 12, 24 keeps 8 and 16: 12 is not above 16, and 24 is
    // never looked at. The test for a full array comes before the store below, which would
    // otherwise write past its end.
    if (n == 0 || n <= last || p.tabCount == p.tabs.size()) break;
    p.tabs[p.tabCount++] = last = n;
  }
  std::string columns;
  for (size_t i = 0; i < p.tabCount; ++i) columns += (i ? ", " : "") + std::to_string(p.tabs[i]);
  ctx.Describe(p.tabCount ? "horizontal tab positions: columns " + columns : "horizontal tab positions cleared");
}

// Serves both ESC L and ESC S: the code byte itself tells them apart, so 'S' gives false. Opening
// and dropping the page is left to DrawBeginPage and DrawEndPage.
void PageMode(CommandContext& ctx, const Command& c) { Print(ctx).pageMode = c[1] == 'L'; }

// FS C n: 0 JIS row-cell codes, 1 Shift_JIS codes for the Japanese set.
void SelectCodeSystem(CommandContext& ctx, const Command& c) {
  // The choice is kept whatever double-byte font is in use; DrawCodeSystem adds a note when that
  // font cannot follow it.
  const int n = DigitParameter(c[2]);
  if (n > 1) return ctx.Describe("double-byte code system: no such system");
  Print(ctx).codeSystem = n == 0 ? CodeSystem::kJis : CodeSystem::kShiftJis;
  ctx.Describe(n == 0 ? "double-byte code system: JIS" : "double-byte code system: Shift_JIS");
}

// ESC % n: the user-defined characters on or off.
void UserCharacterSet(CommandContext& ctx, const Command& c) {
  // This is the switch in the print state, not the map of the same name in the printer state.
  // Switching off leaves the definitions in place, so they can be switched on again without being
  // sent anew.
  Print(ctx).userCharacters = c[2] & 1;
  ctx.Describe(std::string("user-defined character set") + OnOff(c[2] & 1));
}

// ESC & y c1 c2, then for each code c1..c2 its width x and y * x bytes in
// columns: the characters of the font in use (y 3: 24 dots high).
void DefineUserCharacters(CommandContext& ctx, const Command& c) {
  // The row's sample defines 'A' and 'B' from 11 data bytes: width 1 with 3 bytes moves `at` from
  // 0 to 4, width 2 with 6 bytes moves it to 11, the end, and the note says 2 characters of font
  // A.
  const uint8_t y = c[2], first = c[3], last = c[4];
  // The font is part of the key, so the same code can have one shape in font A and another in font
  // B.
  const uint8_t fontB = static_cast<uint8_t>(Print(ctx).font == 1 ? 1 : 0);
  // One parameter out of range refuses the whole command: codes 31 to 40 define nothing, not even
  // 32 to 40.
  if (y != 3 || first < 32 || last > 126 || last < first) {
    return ctx.Note(": not defined, codes 32 to 126 of 3 bytes a column are");
  }
  if (!c.DataHeld()) return ctx.Note(": not defined, its data did not come whole");
  size_t at = 0;
  int defined = 0;
  for (int code = first; code <= last && at < c.data.size(); ++code) {
    const uint8_t width = c.data[at++];
    const size_t bytes = size_t{y} * width;
    // Checked before the map is touched, since its [] would create an entry for a character whose
    // columns are cut short. Characters stored in earlier rounds stay.
    if (at + bytes > c.data.size()) break;
    UserCharacter& u = ctx.State().userCharacters[UserCharacterKey(fontB, static_cast<uint8_t>(code))];
    u.width = width;
    // assign replaces the former columns, so defining a code again leaves nothing of its old
    // shape. A width of 0 stores a character without columns, and it is counted too.
    u.columns.assign(c.data.begin() + static_cast<long>(at), c.data.begin() + static_cast<long>(at + bytes));
    at += bytes;
    ++defined;
  }
  // The count is of characters really stored, which can be fewer than the codes from c1 to c2 if
  // the data ends early.
  ctx.Note(": " + std::to_string(defined) + (defined == 1 ? " character of font " : " characters of font ") +
           (fontB ? "B" : "A"));
}

// ESC ? n: code n prints the font's character again.
void CancelUserCharacter(CommandContext& ctx, const Command& c) {
  // Only the font in use is affected: a character defined under font A stays if font B is selected
  // when ESC ? arrives. The code needs no range check, as erasing a key that is not there does
  // nothing.
  const uint8_t fontB = static_cast<uint8_t>(Print(ctx).font == 1 ? 1 : 0);
  ctx.State().userCharacters.erase(UserCharacterKey(fontB, c[2]));
}

// ESC T n: the direction of page mode.
void PageDirection(CommandContext& ctx, const Command& c) {
  static const char* const kNames[] = {"left to right", "bottom to top", "right to left", "top to bottom"};
  // The number indexes the four names, so it is checked first; a refused one keeps the former
  // direction.
  const int n = DigitParameter(c[2]);
  if (n > 3) return ctx.Describe("print direction in page mode: no such direction");
  Print(ctx).pageDirection = static_cast<uint8_t>(n);
  ctx.Describe(std::string("print direction in page mode: ") + kNames[n]);
}

// ESC W xL xH yL yH dxL dxH dyL dyH: the print area of page mode.
void PageArea(CommandContext& ctx, const Command& c) {
  // Four values, each low byte first, in bytes 2 to 9. The row's sample gives x 0, y 0, width
  // 0x0200 = 512 and height 0x0100 = 256. They are stored in the units sent, also outside page
  // mode.
  PrintState& p = Print(ctx);
  p.pageX = static_cast<uint16_t>(c.U16(2));
  p.pageY = static_cast<uint16_t>(c.U16(4));
  p.pageWidth = static_cast<uint16_t>(c.U16(6));
  p.pageHeight = static_cast<uint16_t>(c.U16(8));
}

void KanjiOn(CommandContext& ctx, const Command&) { Print(ctx).kanji = true; }
void KanjiOff(CommandContext& ctx, const Command&) { Print(ctx).kanji = false; }
// The byte is kept whole and, unlike ESC !, not spread over other fields: the underline of FS -
// and the quadruple size of FS W stay as they were.
void KanjiMode(CommandContext& ctx, const Command& c) { Print(ctx).kanjiMode = c[2]; }
void KanjiUnderline(CommandContext& ctx, const Command& c) {
  const int n = DigitParameter(c[2]);
  if (n > 2) return ctx.Describe("double-byte underline: no such mode");
  Print(ctx).kanjiUnderline = static_cast<uint8_t>(n);
}
void KanjiQuadruple(CommandContext& ctx, const Command& c) {
  Print(ctx).kanjiQuadruple = c[2] & 1;
  ctx.Describe("double-byte quadruple size" + OnOff(c[2] & 1));
}
// Byte 2 is the space to the left of a character and byte 3 the one to its right.
void KanjiSpacing(CommandContext& ctx, const Command& c) {
  Print(ctx).kanjiLeftSpacing = c[2];
  Print(ctx).kanjiRightSpacing = c[3];
}

// --- how they show on the page ---

void DrawInitialize(PageContext& page, const Command&) { page.Initialize(); }

// Without a choice there is nothing to say. When the position is not found, choice->name is the
// table drawn in its place, and the wording depends on where tables come from: iconv for the
// generic profile, the font data image otherwise.
void DrawCodeTable(PageContext& page, const Command& c) {
  const auto choice = page.CodePage(c[2]);
  if (!choice) return;
  if (choice->found) return page.Note("; code page " + choice->name);
  if (page.State().profile.kind == Profile::kGeneric) {
    return page.Note("; not drawn: no standard table " + std::to_string(c[2]) + " that iconv maps, " + choice->name +
                     " is drawn");
  }
  page.Note("; no code page has position " + std::to_string(c[2]) + " in the font data image, " + choice->name +
            " is drawn");
}

// The valid sets are 0 to kNationalSetCount - 1. This only adds the note; the state still holds
// the number sent.
void DrawInternationalSet(PageContext& page, const Command& c) {
  if (c[2] >= kNationalSetCount) {
    page.Note("; not drawn: international character set " + std::to_string(c[2]) + ", USA drawn");
  }
}

// Page mode: ESC L begins a page, ESC S drops it, ESC W and ESC T choose the
// area and direction of what follows, GS $ / GS \ move across the lines, CAN
// deletes the area's data, ESC FF prints the page.
void DrawBeginPage(PageContext& page, const Command&) { page.BeginPage(); }
void DrawEndPage(PageContext& page, const Command&) { page.EndPage(); }
// Shared by ESC T and ESC W. No values are passed, so the page depends on what PageDirection and
// PageArea stored.
void DrawPageArea(PageContext& page, const Command&) { page.PageArea(); }
void DrawClearPageArea(PageContext& page, const Command&) { page.ClearPageArea(); }
void DrawPrintPage(PageContext& page, const Command&) { page.PrintPage(false); }
// The last argument tells an absolute position (false) from a move (true). The distance here is
// unsigned, so FF FF is 65535 and not -1.
void DrawAbsoluteVertical(PageContext& page, const Command& c) {
  page.PageVerticalPosition(page.DotsY(static_cast<int>(c.U16(2))), false);
}
void DrawRelativeVertical(PageContext& page, const Command& c) {
  // The cast to int16_t makes the two bytes signed: F0 FF is 0xFFF0, or -16. Held in an int, even
  // -32768 can be negated without overflow.
  const int n = static_cast<int16_t>(c.U16(2));
  // The size is converted first and the sign put back after, so DotsY gets no negative number and
  // a move of -16 undoes one of 16 exactly.
  page.PageVerticalPosition(n < 0 ? -page.DotsY(-n) : page.DotsY(n), true);
}

void DrawAbsolutePosition(PageContext& page, const Command& c) { page.MoveTo(page.DotsX(static_cast<int>(c.U16(2)))); }

// Signed and converted in the same way as DrawRelativeVertical, but along the line.
void DrawRelativePosition(PageContext& page, const Command& c) {
  const int n = static_cast<int16_t>(c.U16(2));
  page.MoveBy(n < 0 ? -page.DotsX(-n) : page.DotsX(n));
}

// GS T n: n 1 prints the line buffer first, n 0 drops it.
void DrawPrintPosition(PageContext& page, const Command& c) {
  if (c[2] & 1) return page.PrintLine(0);
  page.ClearLine();
}

void DrawTab(PageContext& page, const Command&) { page.Tab(); }

// FS C: only the Japanese set has the two code systems.
void DrawCodeSystem(PageContext& page, const Command&) {
  const PrinterState& state = page.State();
  // Type 3 is the Japanese font, the one for which the FS C choice means something. Other profiles
  // get no note. The set may be null, and then the text says "in use" instead of a name.
  if (state.profile.kind == Profile::kKx510 && CompoundTypeInUse(state) != 3) {
    const DoubleByteSet* set = CompoundFontSet(CompoundTypeInUse(state));
    page.Note(std::string("; the compound-word font ") + (set ? "of " + std::string(set->name) : "in use") +
              " has no JIS codes, its own codes are read");
  }
}

// .run changes the printer state and .render acts on the page; a row with neither, such as ESC U
// or FS 2, has no handler here. Lengths count the prefix and code, so a handler that reads c[3]
// needs Fixed(4) or more. In the samples, sv keeps embedded NULs, and a literal is split as in
// "\x1B" "E" because the hex escape would otherwise swallow the E.
constexpr CommandRow kRows[] = {
    {.prefix = kEsc, .code = '@', .length = Fixed(2), .name = "initialize printer", .run = Initialize,
     .page = PageEffect::kState, .render = DrawInitialize, .sample = escpos::Initialize()},
    {.prefix = kEsc, .code = '=', .length = Fixed(3), .name = "select peripheral device", .run = SelectPeripheral,
     .sample = escpos::SelectPeripheral(escpos::kPrinterSelected)},
    {.prefix = kEsc, .code = '!', .length = Fixed(3), .name = "select print mode", .run = SelectPrintMode,
     .page = PageEffect::kState, .sample = escpos::PrintMode(escpos::kModeDoubleHeight | escpos::kModeDoubleWidth)},
    {.prefix = kEsc, .code = 'E', .length = Fixed(3), .name = "emphasized", .run = Emphasized,
     .page = PageEffect::kState, .sample = escpos::Emphasis(true)},
    {.prefix = kEsc, .code = 'G', .length = Fixed(3), .name = "double-strike", .run = DoubleStrike,
     .page = PageEffect::kState, .sample = escpos::DoubleStrike(true)},
    {.prefix = kEsc, .code = '-', .length = Fixed(3), .name = "underline", .run = Underline,
     .page = PageEffect::kState, .sample = escpos::Underline(2)},
    {.prefix = kEsc, .code = 'a', .length = Fixed(3), .name = "justification", .run = Justify,
     .page = PageEffect::kState, .sample = escpos::Justify(escpos::kCentre)},
    {.prefix = kEsc, .code = 't', .length = Fixed(3), .name = "select character code table", .run = CodeTable,
     .page = PageEffect::kState, .render = DrawCodeTable, .sample = escpos::CodeTable(16)},
    {.prefix = kEsc, .code = 'R', .length = Fixed(3), .name = "select international character set",
     .run = InternationalSet, .page = PageEffect::kState, .render = DrawInternationalSet,
     .sample = escpos::InternationalSet(8)},
    {.prefix = kEsc, .code = '{', .length = Fixed(3), .name = "upside-down printing", .run = UpsideDown,
     .page = PageEffect::kState, .sample = escpos::UpsideDown(true)},
    {.prefix = kEsc, .code = 'V', .length = Fixed(3), .name = "90-degree rotation", .run = Rotate,
     .page = PageEffect::kState, .sample = escpos::Rotate90(true)},
    {.prefix = kEsc, .code = '2', .length = Fixed(2), .name = "default line spacing", .run = DefaultLineSpacing,
     .page = PageEffect::kState, .sample = "\x1B" "2"sv},
    {.prefix = kEsc, .code = '3', .length = Fixed(3), .name = "set line spacing", .run = LineSpacing,
     .page = PageEffect::kState, .sample = escpos::LineSpacing(60)},
    {.prefix = kEsc, .code = ' ', .length = Fixed(3), .name = "character spacing", .run = RightSpacing,
     .page = PageEffect::kState, .sample = "\x1B \x02"sv},
    {.prefix = kEsc, .code = 'M', .length = Fixed(3), .name = "select character font", .run = SelectFont,
     .page = PageEffect::kState, .sample = escpos::SelectFont(escpos::kFontB)},
    {.prefix = kEsc, .code = '$', .length = Fixed(4), .name = "absolute position", .page = PageEffect::kPrint,
     .render = DrawAbsolutePosition, .sample = "\x1B$\x10\x00"sv},
    {.prefix = kEsc, .code = '\\', .length = Fixed(4), .name = "relative position", .page = PageEffect::kPrint,
     .render = DrawRelativePosition, .sample = "\x1B\\\x10\x00"sv},
    {.prefix = kEsc, .code = 'D', .length = Terminated(2, 0x00, 33), .name = "horizontal tab positions",
     .run = TabPositions, .page = PageEffect::kState, .sample = "\x1B" "D\x08\x10\x00"sv},
    // ESC 4 n; without a parameter (any other byte after it) a command of its own.
    {.prefix = kEsc, .code = '4', .selector = SelRanges(0, 1, '0', '1'), .length = Fixed(3), .name = "italic",
     .run = Italic, .page = PageEffect::kState, .sample = "\x1B" "4\x01"sv},
    // Page mode: the printer lays a page out and prints it with FF or ESC FF.
    {.prefix = kEsc, .code = 'L', .length = Fixed(2), .name = "select page mode", .run = PageMode,
     .page = PageEffect::kState, .render = DrawBeginPage, .sample = "\x1BL"sv},
    {.prefix = kEsc, .code = 'S', .length = Fixed(2), .name = "select standard mode", .run = PageMode,
     .page = PageEffect::kState, .render = DrawEndPage, .sample = "\x1BS"sv},
    {.prefix = kEsc, .code = 'T', .length = Fixed(3), .name = "print direction in page mode", .run = PageDirection,
     .page = PageEffect::kState, .render = DrawPageArea, .sample = "\x1BT\x01"sv},
    {.prefix = kEsc, .code = 'W', .length = Fixed(10), .name = "print area in page mode", .run = PageArea,
     .page = PageEffect::kState, .render = DrawPageArea, .sample = "\x1BW\x00\x00\x00\x00\x00\x02\x00\x01"sv},
    {.prefix = kEsc, .code = 0x0C, .length = Fixed(2), .name = "print data in page mode", .page = PageEffect::kPrint,
     .render = DrawPrintPage, .sample = "\x1B\x0C"sv},
    {.prefix = kGs, .code = '$', .length = Fixed(4), .name = "absolute vertical position in page mode",
     .page = PageEffect::kPrint, .render = DrawAbsoluteVertical, .sample = "\x1D$\x10\x00"sv},
    {.prefix = kGs, .code = '\\', .length = Fixed(4), .name = "relative vertical position in page mode",
     .page = PageEffect::kPrint, .render = DrawRelativeVertical, .sample = "\x1D\\\x10\x00"sv},
    {.prefix = kGs, .code = 'T', .length = Fixed(3), .name = "print position to the beginning of the line",
     .page = PageEffect::kPrint, .render = DrawPrintPosition, .sample = "\x1DT\x01"sv},
    {.prefix = kGs, .code = 'E', .length = Fixed(3), .name = "head control and print speed",
     .sample = "\x1D" "E\x02"sv},
    {.prefix = kEsc, .code = 'U', .length = Fixed(3), .name = "unidirectional printing", .sample = "\x1BU\x01"sv},
    {.prefix = kEsc, .code = 'r', .length = Fixed(3), .name = "select print colour", .page = PageEffect::kState,
     .sample = "\x1Br\x00"sv},
    {.prefix = kEsc, .code = '%', .length = Fixed(3), .name = "user-defined character set", .run = UserCharacterSet,
     .page = PageEffect::kState, .sample = "\x1B%\x01"sv},
    // ESC & y c1 c2, then for each code c1..c2 its width x and y * x bytes.
    {.prefix = kEsc, .code = '&', .length = Blocks(5, HeadRange(3), 1, BlockByte(0), HeadByte(2)),
     .name = "define user-defined characters", .run = DefineUserCharacters, .page = PageEffect::kState,
     .sample = "\x1B&\x03\x41\x42\x01\x01\x02\x03\x02\x01\x02\x03\x04\x05\x06"sv},
    {.prefix = kEsc, .code = '?', .length = Fixed(3), .name = "cancel user-defined character",
     .run = CancelUserCharacter, .page = PageEffect::kState, .sample = "\x1B?\x41"sv},
    {.prefix = kEsc, .code = 'c', .length = Fixed(4), .name = "panel and sensor setting", .sample = "\x1B" "c5\x01"sv},
    {.prefix = kEsc, .code = '<', .length = Fixed(2), .name = "return home", .sample = "\x1B<"sv},
    {.prefix = kGs, .code = '!', .length = Fixed(3), .name = "character size", .run = CharacterSize,
     .page = PageEffect::kState, .sample = escpos::CharacterSize(escpos::Magnification(2, 2))},
    {.prefix = kGs, .code = 'B', .length = Fixed(3), .name = "reverse printing", .run = Reverse,
     .page = PageEffect::kState, .sample = escpos::Reverse(true)},
    {.prefix = kGs, .code = 'b', .length = Fixed(3), .name = "smoothing", .run = Smoothing,
     .page = PageEffect::kState, .sample = escpos::Smoothing(true)},
    {.prefix = kGs, .code = 'L', .length = Fixed(4), .name = "left margin", .run = LeftMargin,
     .page = PageEffect::kState, .sample = escpos::LeftMargin(16)},
    {.prefix = kGs, .code = 'W', .length = Fixed(4), .name = "print area width", .run = PrintAreaWidth,
     .page = PageEffect::kState, .sample = "\x1DW\x00\x02"sv},
    {.prefix = kGs, .code = 'P', .length = Fixed(4), .name = "motion units", .run = MotionUnits,
     .page = PageEffect::kState, .sample = escpos::MotionUnits(0, 0)},
    {.prefix = kFs, .code = '&', .length = Fixed(2), .name = "double-byte mode on", .run = KanjiOn,
     .page = PageEffect::kState, .sample = escpos::KanjiModeOn()},
    {.prefix = kFs, .code = '.', .length = Fixed(2), .name = "double-byte mode off", .run = KanjiOff,
     .page = PageEffect::kState, .sample = escpos::KanjiModeOff()},
    {.prefix = kFs, .code = '!', .length = Fixed(3), .name = "double-byte print mode", .run = KanjiMode,
     .page = PageEffect::kState, .sample = "\x1C!\x04"sv},
    {.prefix = kFs, .code = '-', .length = Fixed(3), .name = "double-byte underline", .run = KanjiUnderline,
     .page = PageEffect::kState, .sample = "\x1C-\x01"sv},
    {.prefix = kFs, .code = 'W', .length = Fixed(3), .name = "double-byte quadruple size", .run = KanjiQuadruple,
     .page = PageEffect::kState, .sample = "\x1CW\x01"sv},
    {.prefix = kFs, .code = 'C', .length = Fixed(3), .name = "double-byte code system", .run = SelectCodeSystem,
     .page = PageEffect::kState, .render = DrawCodeSystem, .sample = "\x1C" "C\x01"sv},
    {.prefix = kFs, .code = 'S', .length = Fixed(4), .name = "double-byte spacing", .run = KanjiSpacing,
     .page = PageEffect::kState, .sample = "\x1CS\x01\x02"sv},
    {.prefix = kFs, .code = '?', .length = Fixed(4), .name = "cancel user-defined double-byte character",
     .page = PageEffect::kState, .sample = "\x1C?\x77\x21"sv},
    // FS 2 c1 c2 and the 72 bytes of a 24 x 24 character.
    {.prefix = kFs, .code = '2', .length = Fixed(76), .name = "define double-byte character",
     .page = PageEffect::kState,
     .sample = "\x1C" "2\x77\x21"
               "123456789012345678901234567890123456789012345678901234567890123456789012"sv},
    {.prefix = escpos::kHt, .code = kNoCode, .length = Fixed(1), .name = "horizontal tab", .page = PageEffect::kPrint,
     .render = DrawTab, .sample = {escpos::kHt}},
    {.prefix = escpos::kCan, .code = kNoCode, .length = Fixed(1), .name = "cancel", .page = PageEffect::kPrint,
     .render = DrawClearPageArea, .sample = {escpos::kCan}},
    {.prefix = escpos::kNul, .code = kNoCode, .length = Fixed(1), .name = "", .sample = {escpos::kNul}},
};

}  // namespace

// The handlers and the table are local to this file, so this span is the way to reach them. The
// table has static storage, so the span stays valid while the program runs.
std::span<const CommandRow> TextAndPrintModeCommands() { return kRows; }

}  // namespace tovek::vprinter
