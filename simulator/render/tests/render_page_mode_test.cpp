// Page mode on rendered dots: a page of print areas laid out in the
// direction of ESC T (each direction the left-to-right layout of its frame,
// turned), printed whole at FF or ESC FF; the positions of ESC $ / ESC \ and
// GS $ / GS \, CAN and ESC S.
#include <gtest/gtest.h>

#include "escpos/font_layout.h"
#include "simulator/render/tests/render_support.h"

namespace tovek::vprinter::test {
namespace {

namespace font = escpos::font;

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kLf = 0x0A, kFf = 0x0C, kCan = 0x18;
constexpr int kLeft = 32;  // the print area on 80 mm paper starts here

Bytes U16(int v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }
Bytes Area(int x, int y, int w, int h) { return Cat({{kEsc, 'W'}, U16(x), U16(y), U16(w), U16(h)}); }

// The rectangle (x, y, w, h) of the receipt.
Bitmap Part(const Bitmap& dots, int x, int y, int w, int h) {
  Bitmap out(w, h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) out.Set(c, r, dots.Get(x + c, y + r));
  }
  return out;
}

// Turned a quarter clockwise, counter-clockwise, half: the test's own turns.
Bitmap Clockwise(const Bitmap& b) {
  Bitmap out(b.Height(), b.Width());
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) out.Set(b.Height() - 1 - y, x, b.Get(x, y));
  }
  return out;
}
Bitmap Half(const Bitmap& b) { return Clockwise(Clockwise(b)); }
Bitmap CounterClockwise(const Bitmap& b) { return Clockwise(Half(b)); }

const Bytes kText = Cat({B("AB"), {kLf}, B("Page")});

// In direction 0 the page holds its lines as standard mode prints them, at
// the area's start, and the whole area is printed: 1662 dots by default.
TEST(PageMode, LaysLinesOutAsStandardModeAndPrintsTheWholeArea) {
  const Rendered page = Render(Cat({{kEsc, 'L'}, kText, {kFf}}));
  const Rendered standard = Render(Cat({kText, {kLf}}));
  ASSERT_EQ(page.receipts.size(), 1u);
  ASSERT_EQ(standard.receipts.size(), 1u);
  const Bitmap& dots = page.receipts[0].dots;
  EXPECT_EQ(dots.Height(), kDefaultPageHeight);
  EXPECT_EQ(Part(dots, 0, 0, dots.Width(), standard.receipts[0].dots.Height()), standard.receipts[0].dots);
  EXPECT_EQ(Bounds(dots)->y1, Bounds(standard.receipts[0].dots)->y1) << "nothing else is printed";
  EXPECT_EQ(page.Lines("FF (print and eject; the page printed, 576 x 1662 dots)").size(), 1u);
  // FF ended page mode: a line after it prints as standard mode does.
  const Rendered after = Render(Cat({{kEsc, 'L'}, kText, {kFf}, B("X"), {kLf}}));
  ASSERT_EQ(after.receipts.size(), 1u);
  EXPECT_EQ(after.receipts[0].dots.Height(), kDefaultPageHeight + 30);
}

// Each direction lays the text out in its frame (the area, turned a quarter
// for 1 and 3) from the left, as direction 0 does, and turns the frame: 1
// from the lower left upwards, 2 upside down from the lower right, 3 from the
// upper right downwards.
TEST(PageMode, EveryDirectionTurnsTheLayoutOfItsFrame) {
  constexpr int w = 200, h = 96;
  auto laidOut = [&](int direction, int areaW, int areaH) {
    const Rendered r = Render(Cat({{kEsc, 'L'}, Area(0, 0, areaW, areaH), {kEsc, 'T', static_cast<uint8_t>(direction)},
                                   kText, {kFf}}));
    EXPECT_EQ(r.receipts.size(), 1u);
    if (r.receipts.empty()) return Bitmap();
    EXPECT_EQ(r.receipts[0].dots.Height(), areaH);
    return Part(r.receipts[0].dots, kLeft, 0, areaW, areaH);
  };
  const Bitmap wide = laidOut(0, w, h), tall = laidOut(0, h, w);
  EXPECT_TRUE(Bounds(wide));
  EXPECT_EQ(laidOut(1, w, h), CounterClockwise(tall));
  EXPECT_EQ(laidOut(2, w, h), Half(wide));
  EXPECT_EQ(laidOut(3, w, h), Clockwise(tall));
}

// ESC $ / ESC \ place along the line, GS $ / GS \ across it: the baseline.
TEST(PageMode, PositionsPlaceTheCharacters) {
  const Rendered plain = Render(Cat({B("A"), {kLf}}));
  ASSERT_EQ(plain.receipts.size(), 1u);
  const Bitmap a = Part(plain.receipts[0].dots, kLeft, 0, font::kFontAWidth, font::kFontAHeight);
  const Rendered r = Render(Cat({{kEsc, 'L', kGs, '$'}, U16(100), {kEsc, '$'}, U16(50), B("A"),   // baseline 100 at 50
                                 {kGs, '\\'}, U16(40), {kEsc, '\\'}, U16(0xFFFF - 61 + 1), B("A"),  // 40 lower, 61 back
                                 {kFf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& dots = r.receipts[0].dots;
  EXPECT_TRUE(SameDots(dots, kLeft + 50, 100 - font::kFontAHeight, a));
  EXPECT_TRUE(SameDots(dots, kLeft + 50 + 12 - 61, 140 - font::kFontAHeight, a));
  EXPECT_EQ(Bounds(dots)->y1, 140 - font::kFontAHeight + Bounds(a)->y1) << "nothing else is printed";
}

// Two areas on one page, each with its own text; what runs past an area is cut off at its edge.
TEST(PageMode, AreasShareOnePage) {
  const Rendered r = Render(Cat({{kEsc, 'L'}, Area(0, 0, 100, 60), B("Left side text"), Area(300, 40, 200, 60),
                                 B("Right"), {kFf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& dots = r.receipts[0].dots;
  EXPECT_EQ(dots.Height(), 100) << "the areas' extent";
  const auto left = Bounds(Part(dots, kLeft, 0, 100, 60));
  const auto right = Bounds(Part(dots, kLeft + 300, 40, 200, 60));
  ASSERT_TRUE(left && right);
  EXPECT_TRUE(Bounds(Part(dots, kLeft, 0, 100, 60)));
  // Nothing outside the two areas.
  Bitmap outside = dots;
  outside.Fill(kLeft, 0, 100, 60, false);
  outside.Fill(kLeft + 300, 40, 200, 60, false);
  EXPECT_FALSE(Bounds(outside));
  // "Left side text" wrapped at the 100 dots of its area: a second line.
  EXPECT_GT(left->y1, 30);
}

// ESC FF prints the page and keeps it; CAN deletes the area's data; ESC S
// drops the page and standard mode prints what follows.
TEST(PageMode, EscFfKeepsCanClearsEscSDrops) {
  const Bytes area = Area(0, 0, 120, 40);
  Rendered r = Render(Cat({{kEsc, 'L'}, area, B("A"), {kEsc, kFf}, B("B"), {kFf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Bitmap& twice = r.receipts[0].dots;
  ASSERT_EQ(twice.Height(), 80);
  const Bitmap first = Part(twice, kLeft, 0, 120, 40), second = Part(twice, kLeft, 40, 120, 40);
  EXPECT_LT(Bounds(first)->x1, 12) << "A alone";
  EXPECT_GE(Bounds(second)->x1, 12) << "A and B";
  EXPECT_EQ(Part(second, 0, 0, 12, 40), Part(first, 0, 0, 12, 40));

  r = Render(Cat({{kEsc, 'L'}, area, B("A"), {kCan}, B("B"), {kFf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Rendered b = Render(Cat({{kEsc, 'L'}, area, B("B"), {kFf}}));
  EXPECT_EQ(r.receipts[0].dots, b.receipts[0].dots);

  r = Render(Cat({{kEsc, 'L'}, area, B("A"), {kEsc, 'S'}, B("B"), {kLf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const Rendered standard = Render(Cat({B("B"), {kLf}}));
  EXPECT_EQ(r.receipts[0].dots, standard.receipts[0].dots);
  EXPECT_EQ(r.Lines("ESC S (select standard mode; the page dropped, not printed)").size(), 1u);
}

}  // namespace
}  // namespace tovek::vprinter::test
