// The system's message boxes and dialogs (user32) as presenters, for a
// Windows host with a desktop: the counterpart of the Qt presenters.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/msgbox/dialog.h"
#include "platform/msgbox/message_box.h"

namespace tovek {

// The MessageBoxW style of a request: its buttons, icon and default button.
unsigned MessageBoxStyle(const MessageBoxRequest& request);
// Shows the box with MessageBoxW (owned by owner, a window handle, or none).
// A box the system cannot show (no desktop) is answered on standard error.
MessageResult PresentWithMessageBox(const MessageBoxRequest& request, void* owner = nullptr);
void InstallWindowsMessagePresenter();

// The request as an in-memory dialog template (DLGTEMPLATE with DS_SETFONT,
// one DLGITEMTEMPLATE a control, in dialog units), in 16-bit words.
std::vector<uint16_t> DialogTemplate(const DialogRequest& request);
// Shows the dialog with DialogBoxIndirectParamW: its buttons, Enter (the
// default action) and Escape or the close box (the cancel action) go to the
// handler, which ends it.
void PresentWithDialogBox(const DialogRequest& request, DialogHandler& handler);
void InstallWindowsDialogPresenter();

}  // namespace tovek
