#include "setup_tool/cli/terminal_ui.h"

#include "platform/base/terminal.h"


#include <iostream>

namespace kestrova::cli {

TerminalUi::TerminalUi(bool yes) : yes_(yes), tty_(tovek::IsTerminal(stderr)) {}

tovek::MessageResult TerminalUi::Message(const std::string& text, const std::string& title,
                                         tovek::MessageButtons buttons) {
  EndBar();
  if (buttons == tovek::MessageButtons::OkCancel) {
    std::cout << title << ": " << text << std::endl;
    if (yes_) {
      std::cout << "OK (--yes)" << std::endl;
      return tovek::MessageResult::Ok;
    }
    if (tovek::IsTerminal(stdin)) {
      std::cout << "[OK/Cancel] " << std::flush;
      std::string answer;
      std::getline(std::cin, answer);
      if (!answer.empty() && (answer[0] == 'o' || answer[0] == 'O' || answer[0] == 'y' || answer[0] == 'Y'))
        return tovek::MessageResult::Ok;
    } else {
      std::cout << "Cancel (not confirmed; give --yes to confirm)" << std::endl;
    }
    return tovek::MessageResult::Cancel;
  }
  std::cout << text << std::endl;
  messages_.push_back(text);
  return tovek::MessageResult::Ok;
}

void TerminalUi::SetStatusText(const std::string& text) {
  status_ = text;
  Draw();
}

void TerminalUi::SetProgress(int value) {
  progress_ = value;
  Draw();
}

void TerminalUi::SetProgressVisible(bool visible) {
  if (!visible) EndBar();
}

void TerminalUi::EndBar() {
  if (drawn_) std::cerr << std::endl;
  drawn_ = false;
}

void TerminalUi::Draw() {
  // Not a terminal (a log): one line per tenth.
  if (!tty_ && (progress_ == lastDrawn_ || progress_ % 10 != 0)) return;
  lastDrawn_ = progress_;
  const int filled = progress_ * 30 / 100;
  std::string bar = "[" + std::string(filled, '#') + std::string(30 - filled, ' ') + "] " +
                    std::to_string(progress_) + "%";
  if (!status_.empty()) bar += "  " + status_;
  std::cerr << (tty_ ? "\r" : "") << bar << (tty_ ? "\x1b[K" : "\n") << std::flush;
  drawn_ = tty_;
}

}  // namespace kestrova::cli
