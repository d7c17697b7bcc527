// The Qt presenter of message boxes, for hosts that run a QApplication.
#pragma once

#include "platform/msgbox/message_box.h"

class QWidget;

namespace tovek {

// Makes every tovek::ShowMessageBox of the process a modal QMessageBox with the
// request's caption, text, icon and buttons, returning the button clicked.
// Call after the QApplication exists. Boxes requested from another thread are
// shown on the application's thread while the requesting thread waits; once the
// application is gone, boxes go to standard error again.
void InstallQtMessagePresenter();

// One modal QMessageBox owned by `owner` (the active window when null), on
// the calling thread, which must be the application's.
MessageResult ShowQtMessageBox(const MessageBoxRequest& request, QWidget* owner);

}  // namespace tovek
