// Paper feed and cut: line feeds, feeds by lines and units, the cut commands.
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

// Every cut row shares this run hook, so one count covers full cuts, partial cuts and cuts after a
// feed. It only updates the state; the paper itself is cut by the render hook, which runs
// afterwards.
void Cut(CommandContext& ctx, const Command&) { ++ctx.State().cuts; }
// FF: in page mode the page is printed and the printer is back in standard mode.
void FormFeed(CommandContext& ctx, const Command&) { ctx.State().print.pageMode = false; }
// By the time this runs, FormFeed has already cleared pageMode, so the flag in State() no longer
// tells that a page was open. The argument true is what ends page mode on the page's side.
void DrawFormFeed(PageContext& page, const Command&) { page.PrintPage(true); }

// The count is one byte, 0 to 255: ESC d 3 at a line spacing of 30 dots feeds 90. A count of 0
// still feeds the height of the buffered line, the least PrintLine does.
void FeedLines(PageContext& page, const Command& c) { page.PrintLine(c[2] * page.LineSpacing()); }
// The parameter is in motion units, not dots, so DotsY must convert it before the page moves.
void FeedUnits(PageContext& page, const Command& c) { page.PrintLine(page.DotsY(c[2])); }
// The distance stays positive; ReverseFeed supplies the direction and stops at the receipt's top.
void ReverseFeedLines(PageContext& page, const Command& c) { page.ReverseFeed(c[2] * page.LineSpacing()); }
void ReverseFeedUnits(PageContext& page, const Command& c) { page.ReverseFeed(page.DotsY(c[2])); }
// The zero means no feed beyond the buffered line, which Cut prints first.
void DrawCut(PageContext& page, const Command&) { page.Cut(0); }
// GS V m n: the paper is fed n motion units, then cut.
void DrawFeedAndCut(PageContext& page, const Command& c) { page.Cut(page.DotsY(c[3])); }

// DrawFeedAndCut reads c[3], so it belongs only on rows of length 4. GS V modes come as a number
// or another accepted value, such as 0 or 48; the last GS V row has no selector, run or render, so
// an unlisted mode is neither counted nor cut. The sample for ESC e is split in two because e is a
// hex digit and would extend the \x1B escape.
constexpr CommandRow kRows[] = {
    {.prefix = escpos::kLf, .code = kNoCode, .length = Fixed(1), .name = "print and line feed",
     .page = PageEffect::kPrint, .render = PrintAndFeedLine, .sample = {escpos::kLf}},
    {.prefix = escpos::kCr, .code = kNoCode, .length = Fixed(1), .name = "print and carriage return",
     .page = PageEffect::kPrint, .render = LeavesThePage, .sample = {escpos::kCr}},
    {.prefix = escpos::kFf, .code = kNoCode, .length = Fixed(1), .name = "print and eject", .run = FormFeed,
     .page = PageEffect::kPrint, .render = DrawFormFeed, .sample = {escpos::kFf}},
    {.prefix = kEsc, .code = 'd', .length = Fixed(3), .name = "print and feed lines", .page = PageEffect::kPrint,
     .render = FeedLines, .sample = escpos::FeedLines(3)},
    {.prefix = kEsc, .code = 'J', .length = Fixed(3), .name = "print and feed", .page = PageEffect::kPrint,
     .render = FeedUnits, .sample = escpos::FeedUnits(50)},
    {.prefix = kEsc, .code = 'e', .length = Fixed(3), .name = "print and reverse feed lines",
     .page = PageEffect::kPrint, .render = ReverseFeedLines, .sample = "\x1B" "e\x01"sv},
    {.prefix = kEsc, .code = 'K', .length = Fixed(3), .name = "print and reverse feed", .page = PageEffect::kPrint,
     .render = ReverseFeedUnits, .sample = "\x1BK\x10"sv},
    {.prefix = kEsc, .code = 'i', .length = Fixed(2), .name = "cut", .run = Cut, .page = PageEffect::kCut,
     .render = DrawCut, .sample = escpos::CutNow()},
    {.prefix = kEsc, .code = 'm', .length = Fixed(2), .name = "partial cut", .run = Cut, .page = PageEffect::kCut,
     .render = DrawCut, .sample = "\x1Bm"sv},
    {.prefix = kGs, .code = 'V', .selector = Sel(0, 48), .length = Fixed(3), .name = "full cut", .run = Cut,
     .page = PageEffect::kCut, .render = DrawCut, .sample = escpos::Cut(escpos::kFullCut)},
    {.prefix = kGs, .code = 'V', .selector = Sel(1, 49), .length = Fixed(3), .name = "partial cut", .run = Cut,
     .page = PageEffect::kCut, .render = DrawCut, .sample = escpos::Cut('1')},
    {.prefix = kGs, .code = 'V', .selector = Sel(65, 97), .length = Fixed(4), .name = "feed and full cut",
     .run = Cut, .page = PageEffect::kCut, .render = DrawFeedAndCut,
     .sample = escpos::Cut(escpos::kFeedAndFullCut, 16)},
    {.prefix = kGs, .code = 'V', .selector = Sel(66, 98), .length = Fixed(4), .name = "feed and cut", .run = Cut,
     .page = PageEffect::kCut, .render = DrawFeedAndCut, .sample = escpos::Cut(escpos::kFeedAndCut, 90)},
    {.prefix = kGs, .code = 'V', .selector = Sel(103, 104), .length = Fixed(4), .name = "cut at the cut position",
     .run = Cut, .page = PageEffect::kCut, .render = DrawFeedAndCut, .sample = "\x1DV\x67\x00"sv},
    {.prefix = kGs, .code = 'V', .length = Fixed(3), .name = "cut: no such mode", .sample = escpos::Cut(7)},
};

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run.
std::span<const CommandRow> PaperAndCutCommands() { return kRows; }

}  // namespace tovek::vprinter
