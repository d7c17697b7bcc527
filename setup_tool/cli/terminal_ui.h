// The person interface of kestrova-cli: messages on standard output,
// confirmations answered by --yes or on the terminal, the progress bar and
// status on standard error.
#pragma once

#include <string>
#include <vector>

#include "setup_tool/shell/job_ui.h"

namespace kestrova::cli {

class TerminalUi : public JobUi {
 public:
  explicit TerminalUi(bool yes);

  tovek::MessageResult Message(const std::string& text, const std::string& title,
                               tovek::MessageButtons buttons) override;
  void ProcessEvents() override {}
  void SetStatusText(const std::string& text) override;
  void SetProgress(int value) override;
  void SetProgressVisible(bool visible) override;
  // Ends a bar drawn on the terminal's current line.
  void EndBar();

  // The texts of the Ok messages shown, in order.
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  void Draw();

 protected:
  bool yes_;
  bool tty_;
  bool drawn_ = false;
  int progress_ = 0;
  int lastDrawn_ = -1;
  std::string status_;
  std::vector<std::string> messages_;
};

}  // namespace kestrova::cli
