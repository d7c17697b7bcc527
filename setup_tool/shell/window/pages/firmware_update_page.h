// Page 4 of SSTab1, "Firmware Update": the firmware file, the update and the
// hidden maintenance button Command4 (the compare of the files 1 and 2).
#pragma once

#include <string>

#include "setup_tool/shell/window/pages/page_context.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace kestrova {

class FirmwareUpdatePage : public WindowPage {
 public:
  explicit FirmwareUpdatePage(PageContext& context, QWidget* parent = nullptr);

  // The firmware file path: empty at start, set only by "Open Firmware File".
  const std::string& FirmwarePath() const { return firmwarePath_; }

 private:
  void OpenFirmClick();
  void UpdateClick();
  void CompareClick();  // Command4

  QPlainTextEdit* Firm_Text = nullptr;
  QCheckBox* ISP_ERROR = nullptr;
  QLabel* Firm_Label = nullptr;
  QProgressBar* Firm_ProgressBar = nullptr;
  std::string firmwarePath_;
};

}  // namespace kestrova
