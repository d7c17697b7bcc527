#include "setup_tool/shell/window/pages/controls.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace kestrova {

QFont ControlFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9.0);
  font.setBold(true);
  return font;
}

QFont WindowFont() {
  QFont font(QStringLiteral("Bookman Old Style"));
  font.setPointSizeF(9.75);
  font.setBold(true);
  return font;
}

QLabel* MakeLabel(const QString& text, const char* name) {
  auto* label = Named(new QLabel(text), name);
  label->setFont(ControlFont());
  return label;
}

QPushButton* MakeButton(const char* name, const QString& text) {
  auto* button = Named(new QPushButton(text), name);
  button->setFont(ControlFont());
  return button;
}

QGroupBox* MakeFrame(const QString& title, const char* name) {
  auto* frame = Named(new QGroupBox(title), name);
  frame->setFont(ControlFont());
  return frame;
}

QProgressBar* MakeProgressBar(const char* name) {
  auto* bar = Named(new QProgressBar, name);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->hide();
  return bar;
}

QLabel* MakeImageBox(const char* name, int side) {
  auto* image = Named(new QLabel, name);
  image->setFrameShape(QFrame::Box);
  image->setFixedSize(side, side);
  image->setScaledContents(true);
  return image;
}

QFrame* MakePair(const char* onName, const char* offName, QRadioButton** on, QRadioButton** off) {
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::NoFrame);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  *on = Named(new QRadioButton(QStringLiteral("ON")), onName);
  *off = Named(new QRadioButton(QStringLiteral("OFF")), offName);
  (*on)->setFont(ControlFont());
  (*off)->setFont(ControlFont());
  row->addWidget(*on);
  row->addWidget(*off);
  return frame;
}

void AddItems(QComboBox* list, const char* const* items, size_t count) {
  for (size_t i = 0; i < count; ++i) list->addItem(QString::fromUtf8(items[i]));
}

void SetListIndex(QComboBox* list, int index) {
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
}

void SetPair(QRadioButton* on, QRadioButton* off, bool isOn) { (isOn ? on : off)->setChecked(true); }

}  // namespace kestrova
