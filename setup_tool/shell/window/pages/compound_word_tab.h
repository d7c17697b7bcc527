// The inner tab "Compound Word" of the "Font Setting" page: the double-byte
// font download.
#pragma once

#include <QWidget>

#include <string>

#include "setup_tool/shell/window/pages/page_context.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace kestrova {

class CompoundWordTab : public QWidget {
 public:
  explicit CompoundWordTab(PageContext& context, QWidget* parent = nullptr);

  // The file chosen with "Open Compound File" (empty until one is chosen).
  const std::string& ChosenFile() const { return chosen_; }

 private:
  void OpenClick();
  void DownloadClick();

  PageContext& context_;
  QPlainTextEdit* com_Text = nullptr;
  QLabel* com_Label = nullptr;
  QProgressBar* com_ProgressBar = nullptr;
  std::string chosen_;
};

}  // namespace kestrova
