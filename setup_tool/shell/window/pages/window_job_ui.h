// The person interface of one job run from the window: real modal message
// boxes over the window, and the job's own status label and progress bar
// where its page has them.
#pragma once

#include <string>

#include "setup_tool/shell/job_ui.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace kestrova {

class WindowJobUi : public JobUi {
 public:
  explicit WindowJobUi(QWidget* owner, QLabel* status = nullptr, QProgressBar* bar = nullptr)
      : owner_(owner), status_(status), bar_(bar) {}

  tovek::MessageResult Message(const std::string& text, const std::string& title,
                               tovek::MessageButtons buttons) override;
  void ProcessEvents() override;
  void SetStatusText(const std::string& text) override;
  void SetStatusVisible(bool visible) override;
  void SetProgress(int value) override;
  void SetProgressVisible(bool visible) override;

 private:
  QWidget* owner_;
  QLabel* status_;
  QProgressBar* bar_;
};

}  // namespace kestrova
