// The inner tab "Code Page Table" of the "Font Setting" page: the six-row
// code page table, the font data download and the hidden maintenance
// controls (the programmer image).
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/shell/window/pages/page_context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kestrova {

class CodePageTab : public QWidget {
 public:
  explicit CodePageTab(PageContext& context, QWidget* parent = nullptr);

  // Run when this tab is the one shown, on a change of the inner tab and
  // when the "Font Setting" page is shown: loads the table and the model
  // name, forgets the hidden source file.
  void Refresh();

  // The code page error flag: 1 when the last check found the table invalid.
  uint8_t ErrorFlag() const { return errorFlag_; }
  void ClearErrorFlag() { errorFlag_ = 0; }

  // The table as the rows show it now.
  CodePageTable Table() const;

 private:
  void ChangeClick(int row);
  void FontUpdataClick();
  void OpenSourceClick();      // Command3
  void BuildProgrammerClick();  // Command2
  bool Check();

  PageContext& context_;
  std::array<QLineEdit*, kCodePageRowCount> Pos_CP{};
  std::array<QLineEdit*, kCodePageRowCount> Text_CP{};
  std::array<QPushButton*, kCodePageRowCount> Change_Cp{};
  QLabel* Font_Label = nullptr;
  QProgressBar* Font_ProgressBar = nullptr;
  QLineEdit* model_name = nullptr;
  QLineEdit* source_Text = nullptr;
  std::string sourcePath_;
  uint8_t errorFlag_ = 0;
};

}  // namespace kestrova
