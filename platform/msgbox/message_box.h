// Modal message boxes for libraries (the service object shows a few).
//
// The host decides how a box appears. A Qt host installs a presenter that shows a
// real dialog; without one, the box is a line on standard error answered at once
// with its default button, so a headless POS program never hangs on a box that
// nobody can see. Tests install their own presenter and see every box.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovek {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Information, Warning, Error, Question };
// The answers, numbered as the Windows message box results.
enum class MessageResult : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  int defaultButton = 0;  // 0 = first button of the set, 1 = second, 2 = third
};

using MessagePresenter = std::function<MessageResult(const MessageBoxRequest&)>;

// Shows a box and returns the button chosen.
MessageResult ShowMessageBox(const MessageBoxRequest& request);
MessageResult ShowMessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons = MessageButtons::Ok,
                             MessageIcon icon = MessageIcon::None);

// Installs a presenter for the process (empty restores the standard-error one).
// Returns the one that was in force.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// The answer the standard-error presenter gives: the default button of the set.
MessageResult DefaultAnswer(const MessageBoxRequest& request);

// The buttons of a set, in the order they appear ({Yes, No, Cancel}).
std::vector<MessageResult> ButtonsOf(MessageButtons buttons);
// A button's label: "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
const char* MessageResultName(MessageResult result);

// The standard-error presenter: writes MessageBoxLine and answers DefaultAnswer.
// A presenter of one's own may hand requests on to it.
MessageResult PresentOnStandardError(const MessageBoxRequest& request);
// "caption: text [OK/Cancel] -> OK", line breaks of caption and text turned into spaces.
std::string MessageBoxLine(const MessageBoxRequest& request, MessageResult answer);

}  // namespace tovek
