// The inner tab "Code Page Table" of the "Font Setting" page: the six-row
// code page table, the font data download and the hidden maintenance controls.
#pragma once

#include <QWidget>

#include <cstdint>

#include "setup_tool/shell/window/pages/page_context.h"

class QLineEdit;

namespace kestrova {

class CodePageTab : public QWidget {
 public:
  explicit CodePageTab(PageContext& context, QWidget* parent = nullptr);

  // Run when this tab is the one shown, on a change of the inner tab and
  // when the "Font Setting" page is shown.
  void Refresh();

  // The code page error flag: 1 when the last check found the table invalid.
  uint8_t ErrorFlag() const { return errorFlag_; }
  void ClearErrorFlag() { errorFlag_ = 0; }

 private:
  [[maybe_unused]] PageContext& context_;
  QLineEdit* source_Text = nullptr;
  uint8_t errorFlag_ = 0;
};

}  // namespace kestrova
