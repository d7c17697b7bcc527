#include "simulator/render/page_layout.h"

#include <algorithm>

namespace tovek::vprinter {
namespace {

// The part of a picture inside the rectangle (x, y, w, h), and where it starts.
Bitmap Crop(const Bitmap& src, int x, int y, int w, int h) {
  Bitmap out(std::max(w, 0), std::max(h, 0));
  for (int r = 0; r < out.Height(); ++r) {
    for (int c = 0; c < out.Width(); ++c) {
      if (src.Get(x + c, y + r)) out.Set(c, r);
    }
  }
  return out;
}

}  // namespace

void PageLayout::Begin(const Area& area) {
  active_ = true;
  page_ = Bitmap();
  items_.clear();
  SetArea(area);
}

void PageLayout::End() {
  active_ = false;
  page_ = Bitmap();
  items_.clear();
}

void PageLayout::SetArea(const Area& area) {
  if (!items_.empty()) EndLine(0);
  area_ = area;
  area_.width = std::max(area_.width, 1);
  area_.height = std::max(area_.height, 1);
  x_ = 0;
  y_ = 0;
  fresh_ = true;
}

void PageLayout::ClearArea() {
  items_.clear();
  page_.Fill(area_.x, area_.y, area_.width, area_.height, false);
  x_ = 0;
  y_ = 0;
  fresh_ = true;
}

int PageLayout::FrameWidth() const { return area_.direction % 2 ? area_.height : area_.width; }
int PageLayout::FrameHeight() const { return area_.direction % 2 ? area_.width : area_.height; }

void PageLayout::Grow(int width, int height) {
  if (width <= page_.Width() && height <= page_.Height()) return;
  Bitmap grown(std::max(width, page_.Width()), std::max(height, page_.Height()));
  grown.Or(page_, 0, 0);
  page_ = std::move(grown);
}

void PageLayout::Add(const Bitmap& item, int wrapFeed) {
  if (item.Width() == 0) return;  // prints nothing, and keeps a line to as many items as it is wide
  if (x_ > 0 && x_ + item.Width() > FrameWidth()) EndLine(wrapFeed);
  items_.push_back({x_, item});
  x_ += item.Width();
}

void PageLayout::EndLine(int feed) {
  if (!items_.empty()) {
    int height = 0;
    for (const auto& [x, item] : items_) height = std::max(height, item.Height());
    if (fresh_) y_ += height;  // the area's first line stands inside it
    for (const auto& [x, item] : items_) Draw(item, x, y_ - item.Height());
    items_.clear();
    fresh_ = false;
  }
  y_ += std::max(feed, 0);
  x_ = 0;
}

void PageLayout::SetX(int x) {
  if (x >= 0 && x <= FrameWidth()) x_ = x;
}

void PageLayout::MoveX(int dx) { SetX(x_ + dx); }

void PageLayout::SetY(int y) {
  if (y < 0 || y > FrameHeight()) return;
  const int x = x_;
  if (!items_.empty()) EndLine(0);
  x_ = x;
  y_ = y;
  fresh_ = false;
}

void PageLayout::MoveY(int dy) {
  if (fresh_ && items_.empty()) fresh_ = false;
  SetY(y_ + dy);
}

void PageLayout::Draw(const Bitmap& item, int x, int top) {
  const int w = item.Width(), h = item.Height();
  const int W = area_.width, H = area_.height;
  Bitmap turned;
  int px = 0, py = 0;
  switch (area_.direction) {
    case 1:  // bottom to top: the frame's x runs up from the lower left, its lines rightwards
      turned = item.Rotated180().Rotated90();
      px = top;
      py = H - (x + w);
      break;
    case 2:  // right to left, upside down
      turned = item.Rotated180();
      px = W - (x + w);
      py = H - (top + h);
      break;
    case 3:  // top to bottom: the frame's x runs down from the upper right, its lines leftwards
      turned = item.Rotated90();
      px = W - (top + h);
      py = x;
      break;
    default:
      turned = item;
      px = x;
      py = top;
      break;
  }
  // The page is as large as the areas drawn into; only what lies inside the area is printed.
  Grow(area_.x + W, area_.y + H);
  const int x0 = std::max(px, 0), y0 = std::max(py, 0);
  const int x1 = std::min(px + turned.Width(), W), y1 = std::min(py + turned.Height(), H);
  if (x0 >= x1 || y0 >= y1) return;
  if (x0 == px && y0 == py) {
    page_.OrRows(turned, 0, y1 - y0, area_.x + x0, area_.y + y0, x1 - x0);
  } else {
    page_.Or(Crop(turned, x0 - px, y0 - py, x1 - x0, y1 - y0), area_.x + x0, area_.y + y0);
  }
}

Bitmap PageLayout::Print() {
  Grow(area_.x + area_.width, area_.y + area_.height);
  if (!items_.empty()) {
    const int x = x_, y = y_;
    const bool fresh = fresh_;
    EndLine(0);
    // The position stays where it was (ESC FF goes on from there).
    x_ = x;
    y_ = fresh ? y_ : y;
  }
  return page_;
}

}  // namespace tovek::vprinter
