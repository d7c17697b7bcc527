// The window's controls as the pages build them: the window's fonts, object
// names and the small pieces every page uses (frames, lists, ON/OFF pairs).
#pragma once

#include <QString>

#include <array>
#include <cstddef>

class QComboBox;
class QFont;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kestrova {

// Frames, labels and buttons use Arial bold; Qt falls back to a near font
// silently where Arial is not installed.
QFont ControlFont();
// The window's default font.
QFont WindowFont();

template <class W>
W* Named(W* widget, const char* name) {
  if (name) widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

QLabel* MakeLabel(const QString& text, const char* name = nullptr);
QPushButton* MakeButton(const char* name, const QString& text);
QGroupBox* MakeFrame(const QString& title, const char* name = nullptr);
// A progress bar 0..100 at 0, hidden until its job shows it.
QProgressBar* MakeProgressBar(const char* name);
// An image box with a single border, side x side pixels.
QLabel* MakeImageBox(const char* name, int side);
// An ON/OFF pair in a borderless frame of its own, so that each pair is
// exclusive on its own.
QFrame* MakePair(const char* onName, const char* offName, QRadioButton** on, QRadioButton** off);

void AddItems(QComboBox* list, const char* const* items, size_t count);
template <size_t N>
void FillList(QComboBox* list, const std::array<const char*, N>& items) {
  AddItems(list, items.data(), N);
}
// Selects index, or index 0 when the list has no such item.
void SetListIndex(QComboBox* list, int index);
// Sets the ON or the OFF option of a pair.
void SetPair(QRadioButton* on, QRadioButton* off, bool isOn);

}  // namespace kestrova
