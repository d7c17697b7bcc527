// Modal message boxes: one entry point, the presenter chosen by the host.
#include "platform/msgbox/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tovek {
namespace {

std::mutex& PresenterMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: boxes may come from static destructors
  return *mutex;
}

MessagePresenter& Presenter() {
  static MessagePresenter* presenter = new MessagePresenter;
  return *presenter;
}

// One line for the whole box, so that a log keeps one box per line.
std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

std::vector<MessageResult> ButtonsOf(MessageButtons buttons) {
  using R = MessageResult;
  switch (buttons) {
    case MessageButtons::Ok: return {R::Ok};
    case MessageButtons::OkCancel: return {R::Ok, R::Cancel};
    case MessageButtons::YesNo: return {R::Yes, R::No};
    case MessageButtons::YesNoCancel: return {R::Yes, R::No, R::Cancel};
    case MessageButtons::RetryCancel: return {R::Retry, R::Cancel};
    case MessageButtons::AbortRetryIgnore: return {R::Abort, R::Retry, R::Ignore};
  }
  return {R::Ok};  // a value outside the enumeration: a plain OK box
}

const char* MessageResultName(MessageResult result) {
  switch (result) {
    case MessageResult::Ok: return "OK";
    case MessageResult::Cancel: return "Cancel";
    case MessageResult::Abort: return "Abort";
    case MessageResult::Retry: return "Retry";
    case MessageResult::Ignore: return "Ignore";
    case MessageResult::Yes: return "Yes";
    case MessageResult::No: return "No";
  }
  return "?";
}

MessageResult DefaultAnswer(const MessageBoxRequest& request) {
  std::vector<MessageResult> set = ButtonsOf(request.buttons);
  // A default beyond the set falls back to its first button.
  if (request.defaultButton < 0 || request.defaultButton >= static_cast<int>(set.size())) return set.front();
  return set[request.defaultButton];
}

std::string MessageBoxLine(const MessageBoxRequest& request, MessageResult answer) {
  std::string names;
  for (MessageResult button : ButtonsOf(request.buttons)) {
    if (!names.empty()) names += '/';
    names += MessageResultName(button);
  }
  return OneLine(request.caption) + ": " + OneLine(request.text) + " [" + names + "] -> " +
         MessageResultName(answer);
}

MessageResult PresentOnStandardError(const MessageBoxRequest& request) {
  MessageResult answer = DefaultAnswer(request);
  std::string line = MessageBoxLine(request, answer) + "\n";
  // One write per line so that boxes from several threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return answer;
}

MessageResult ShowMessageBox(const MessageBoxRequest& request) {
  MessagePresenter presenter;
  {
    std::lock_guard lock(PresenterMutex());
    presenter = Presenter();
  }
  // Called outside the lock: a box may stay up for long, and its presenter may
  // itself show a box or install another presenter.
  if (!presenter) return PresentOnStandardError(request);
  return presenter(request);
}

MessageResult ShowMessageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                             MessageIcon icon) {
  MessageBoxRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = buttons;
  request.icon = icon;
  return ShowMessageBox(request);
}

MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
  std::lock_guard lock(PresenterMutex());
  return std::exchange(Presenter(), std::move(presenter));
}

}  // namespace tovek
