// Page mode as a printer lays it out: what is printed goes into a page of
// print areas (ESC W: the area's origin and size in dots), in the direction
// ESC T chose for each, and the page is printed at once (FF, ESC FF).
//
// Within an area the layout runs in the direction's own frame: lines from its
// start (0 the upper left, left to right; 1 the lower left, bottom to top; 2
// the lower right, right to left, upside down; 3 the upper right, top to
// bottom), each line's items (characters, bit images, barcodes, symbols)
// bottom-aligned on its baseline. The first line after the area is chosen
// stands just inside it; the print position is the baseline and the place on
// it: ESC $ / ESC \ move it along the line, GS $ / GS \ across the lines
// (GS $ 0 is the area's start), LF and the feeds move it to the next line.
// What falls outside the area is cut off there.
#pragma once

#include <utility>
#include <vector>

#include "simulator/render/bitmap.h"

namespace tovek::vprinter {

class PageLayout {
 public:
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;  // in dots, of the page
    int direction = 0;                        // ESC T: 0..3
  };

  bool Active() const { return active_; }
  // ESC L: an empty page with this area.
  void Begin(const Area& area);
  // ESC S: the page dropped.
  void End();
  // ESC W, ESC T: what comes next goes into this area, from its start.
  void SetArea(const Area& area);
  // CAN: the data in the area deleted.
  void ClearArea();

  // An item at the print position; a line that is full is printed first,
  // fed `wrapFeed` dots.
  void Add(const Bitmap& item, int wrapFeed);
  // The line printed and the position `feed` dots on, to the line's start.
  void EndLine(int feed);
  bool LineEmpty() const { return items_.empty(); }
  int X() const { return x_; }
  // ESC $, ESC \ (beyond the line's length nothing moves) and GS $, GS \.
  void SetX(int x);
  void MoveX(int dx);
  void SetY(int y);
  void MoveY(int dy);

  // The page as printed: as large as the areas drawn into and the current
  // one, the current line printed into it.
  Bitmap Print();

 private:
  // The frame's size: the area's, turned for the directions 1 and 3.
  int FrameWidth() const;
  int FrameHeight() const;
  // Draws an item of the frame at (x, top) into the page, turned as the direction turns it.
  void Draw(const Bitmap& item, int x, int top);
  void Grow(int width, int height);

  bool active_ = false;
  Area area_;
  Bitmap page_;
  int x_ = 0;        // along the line
  int y_ = 0;        // the baseline, across the lines
  bool fresh_ = true;  // the first line of the area: its baseline at its own height
  std::vector<std::pair<int, Bitmap>> items_;  // the line: each item's place on it
};

}  // namespace tovek::vprinter
