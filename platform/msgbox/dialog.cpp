// The dialog entry point and the terminal presenter.
#include "platform/msgbox/dialog.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

namespace tovek {

namespace {

std::mutex& PresenterLock() {
  static std::mutex lock;
  return lock;
}
DialogPresenter& Presenter() {
  static DialogPresenter presenter;
  return presenter;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool IsButton(const DialogControl& c) {
  return c.kind == DialogControl::Kind::Button || c.kind == DialogControl::Kind::DefaultButton;
}

// The dialog as lines of text: its caption and labels once, each change of a
// text box as it happens.
class TerminalView final : public DialogView {
 public:
  TerminalView(const DialogRequest& request, FILE* out) : request_(request), out_(out) {
    for (const DialogControl& c : request.controls) {
      if (c.id != 0) texts_[c.id] = c.text;
    }
  }

  void Show() {
    std::string buttons;
    for (const DialogControl& c : request_.controls) {
      if (IsButton(c)) buttons += " [" + WithoutMnemonic(c.text) + "]";
    }
    Line("dialog \"" + request_.caption + "\":" + buttons);
    for (size_t i = 0; i < request_.controls.size(); ++i) {
      const DialogControl& c = request_.controls[i];
      const bool namesABox =
          i + 1 < request_.controls.size() && request_.controls[i + 1].kind == DialogControl::Kind::Edit;
      if (c.kind == DialogControl::Kind::Label && !namesABox) Line("dialog   " + c.text);
      if (c.kind == DialogControl::Kind::Edit) Line("dialog   " + LabelOf(c.id) + "\"" + c.text + "\"");
    }
  }

  void SetText(int id, const std::string& text) override {
    if (texts_[id] == text) return;
    texts_[id] = text;
    Line("dialog   " + LabelOf(id) + "\"" + text + "\"");
  }
  std::string Text(int id) const override {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  MessageResult ShowMessage(const MessageBoxRequest& request) override { return ShowMessageBox(request); }

  void Line(const std::string& line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }

 private:
  // The label written just before a text box in the resource ("Result: ").
  std::string LabelOf(int id) const {
    std::string label;
    for (const DialogControl& c : request_.controls) {
      if (c.id == id) break;
      if (c.kind == DialogControl::Kind::Label) label = c.text;
    }
    return label.empty() ? "" : label + ": ";
  }

  const DialogRequest& request_;
  FILE* out_;
  std::map<int, std::string> texts_;
};

}  // namespace

std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      out.push_back(text[++i]);  // "&&" is a literal ampersand
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

DialogPresenter TerminalDialogPresenter(LineSource readLine, FILE* out) {
  return [readLine = std::move(readLine), out](const DialogRequest& request, DialogHandler& handler) {
    TerminalView view(request, out != nullptr ? out : stderr);
    view.Show();
    for (;;) {
      std::optional<std::string> line = readLine ? readLine() : std::nullopt;
      if (!line) {
        // Nothing more to read: the cancel action, once; the dialog ends in
        // any case, so that nothing waits for an answer that cannot come.
        handler.OnAction(request.cancelAction, view);
        break;
      }
      const std::string word = Lower(Trimmed(*line));
      if (word.empty()) continue;
      int chosen = 0;
      std::string names;
      for (const DialogControl& c : request.controls) {
        if (!IsButton(c) || !c.enabled) continue;
        const std::string name = WithoutMnemonic(c.text);
        names += (names.empty() ? "" : ", ") + Lower(name);
        if (Lower(name) == word) chosen = c.id;
      }
      if (chosen == 0) {
        view.Line("dialog   \"" + Trimmed(*line) + "\" is not a button here (" + names + ")");
        continue;
      }
      if (handler.OnAction(chosen, view)) break;
    }
    view.Line("dialog closed");
  };
}

void RunDialog(const DialogRequest& request, DialogHandler& handler) {
  DialogPresenter presenter;
  {
    std::lock_guard<std::mutex> guard(PresenterLock());
    presenter = Presenter();
  }
  if (!presenter) presenter = TerminalDialogPresenter(nullptr);
  presenter(request, handler);
}

DialogPresenter SetDialogPresenter(DialogPresenter presenter) {
  std::lock_guard<std::mutex> guard(PresenterLock());
  DialogPresenter previous = std::move(Presenter());
  Presenter() = std::move(presenter);
  return previous;
}

}  // namespace tovek
