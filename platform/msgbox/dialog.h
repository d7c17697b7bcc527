// Modal dialogs for libraries that have no window toolkit (the service
// object's interactive CheckHealth dialog).
//
// The library describes the dialog (caption, font, size and controls in
// dialog units, as a resource would) and handles its actions; the host's
// presenter shows it and calls back. A Qt host installs a presenter that
// shows a real QDialog (InstallQtDialogPresenter, qt_message_box.h). Without
// one the dialog runs on the terminal: it is printed to standard error and
// its actions are read as words ("start", "close": the text of a button
// without its "&") from the presenter's input; when the input has nothing
// more, the dialog takes its cancel action, so a headless host never hangs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/msgbox/message_box.h"

namespace tovek {

struct DialogControl {
  enum class Kind { DefaultButton, Button, Label, GroupBox, RadioButton, Edit };
  int id = 0;  // 0: a control without an id (labels, group boxes)
  Kind kind = Kind::Label;
  std::string text;  // "&Start": the letter after & is the mnemonic
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  bool enabled = true;
  bool checked = false;  // radio buttons
};

struct DialogRequest {
  std::string caption;
  std::string font;  // the typeface the dialog units are measured in
  int pointSize = 9;
  int width = 0, height = 0;  // dialog units
  std::vector<DialogControl> controls;
  int defaultAction = 0;  // control id of Enter
  int cancelAction = 0;   // control id of Escape and the close box
};

// The open dialog, as the handler's actions see it.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void SetText(int controlId, const std::string& text) = 0;
  virtual std::string Text(int controlId) const = 0;
  // A message box owned by the dialog.
  virtual MessageResult ShowMessage(const MessageBoxRequest& request) = 0;
};

class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  // The control `id` was used (a button, Enter for the default action,
  // Escape and the close box for the cancel action). True ends the dialog.
  virtual bool OnAction(int id, DialogView& view) = 0;
};

using DialogPresenter = std::function<void(const DialogRequest& request, DialogHandler& handler)>;

// Shows the dialog modally and returns when the handler has ended it.
void RunDialog(const DialogRequest& request, DialogHandler& handler);

// Installs a presenter for the process (empty restores the terminal one
// without input). Returns the one that was in force.
DialogPresenter SetDialogPresenter(DialogPresenter presenter);

// The terminal presenter: prints the dialog and every change of its texts to
// `out` (standard error when null), takes each line of `readLine` as the
// action of the button whose text it names (any case, without "&"), and the
// cancel action once readLine gives nothing. Its message boxes go to the
// message box presenter.
using LineSource = std::function<std::optional<std::string>()>;
DialogPresenter TerminalDialogPresenter(LineSource readLine, FILE* out = nullptr);

// A button's text without its mnemonic mark: "&Start" -> "Start".
std::string WithoutMnemonic(const std::string& text);

}  // namespace tovek
