#include "test_program/window/ostrel_icon.h"

#include <QPainter>
#include <QPixmap>

namespace ostrel {
namespace {

// One picture drawn on a 32 x 32 grid and scaled to the size asked for.
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  // The paper coming out of the top, with three printed lines.
  painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(9.5, 2.5, 13, 15));
  painter.setPen(QPen(QColor(0x20, 0x50, 0xA0), 1.5));
  painter.drawLine(QPointF(12, 6), QPointF(20, 6));
  painter.drawLine(QPointF(12, 9), QPointF(18, 9));
  painter.drawLine(QPointF(12, 12), QPointF(20, 12));
  // The printer's body and its slot.
  painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  painter.setBrush(QColor(0x5A, 0x63, 0x70));
  painter.drawRoundedRect(QRectF(3.5, 15.5, 25, 13), 3, 3);
  painter.setBrush(QColor(0x20, 0x20, 0x20));
  painter.drawRect(QRectF(8, 17, 16, 2));
  // A green power light.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x3C, 0xC0, 0x50));
  painter.drawEllipse(QPointF(24, 24.5), 1.8, 1.8);
  return pixmap;
}

}  // namespace

QIcon OstrelIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace ostrel
