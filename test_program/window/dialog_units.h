// Dialog units: the dialog's layout is given in units of its font, a quarter
// of the average character width across and an eighth of the character height
// down, as dialog resources give them.
#pragma once

#include <QFont>
#include <QRect>

namespace ostrel {

struct DialogBaseUnits {
  int x;  // average character width in pixels
  int y;  // character height in pixels
};

// The base units of a font: the average width of the 52 letters A to Z and a
// to z (rounded) and the font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to pixels, rounded to the nearest pixel.
inline int DluToPixelsX(int units, const DialogBaseUnits& base) { return (units * base.x * 2 + 4) / 8; }
inline int DluToPixelsY(int units, const DialogBaseUnits& base) { return (units * base.y * 2 + 8) / 16; }
inline QRect DialogRect(int x, int y, int width, int height, const DialogBaseUnits& base) {
  return QRect(DluToPixelsX(x, base), DluToPixelsY(y, base), DluToPixelsX(width, base), DluToPixelsY(height, base));
}

}  // namespace ostrel
