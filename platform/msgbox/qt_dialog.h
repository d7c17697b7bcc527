// The Qt presenter of library dialogs (dialog.h), for hosts that run a
// QApplication: the dialog as a modal QDialog laid out from its dialog units.
#pragma once

namespace tovek {

// Makes every tovek::RunDialog of the process a modal QDialog: the request's
// caption, font and controls (buttons, labels, group boxes, radio buttons,
// edit boxes) at their places, each control with an id named "IDC_<id>" as
// its object name, Enter for the default action, Escape and the close box for
// the cancel action; message boxes of the dialog's actions are owned by it.
// Call after the QApplication exists. Dialogs requested from another thread
// are shown on the application's thread while the requesting thread waits;
// once the application is gone, dialogs run on the terminal again.
void InstallQtDialogPresenter();

}  // namespace tovek
