// Message boxes and dialogs through user32.
#include "platform/msgbox/win_dialog.h"

#include <windows.h>

#include <string>

#include "platform/base/text.h"

namespace tovek {
namespace {

UINT ButtonStyle(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return MB_OK;
    case MessageButtons::OkCancel: return MB_OKCANCEL;
    case MessageButtons::YesNo: return MB_YESNO;
    case MessageButtons::YesNoCancel: return MB_YESNOCANCEL;
    case MessageButtons::RetryCancel: return MB_RETRYCANCEL;
    case MessageButtons::AbortRetryIgnore: return MB_ABORTRETRYIGNORE;
  }
  // Reached just for a value outside the enumerators. With no default label in the switch, a
  // compiler can still warn when a new enumerator is not handled.
  return MB_OK;
}

UINT IconStyle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return 0;
    case MessageIcon::Information: return MB_ICONINFORMATION;
    case MessageIcon::Warning: return MB_ICONWARNING;
    case MessageIcon::Error: return MB_ICONERROR;
    case MessageIcon::Question: return MB_ICONQUESTION;
  }
  return 0;
}

// Appends a text as zero-terminated UTF-16 words.
void AppendText(std::vector<uint16_t>* out, const std::string& utf8) {
  // A character outside the basic plane takes two words, a surrogate pair. An empty text adds the
  // terminator alone, which a dialog template reads as an empty string.
  for (char16_t c : U16FromUtf8(utf8)) out->push_back(c);
  out->push_back(0);
}

void AppendDword(std::vector<uint16_t>* out, DWORD value) {
  // Low word first, the order a DWORD has in little-endian memory: 0x12345678 becomes 0x5678,
  // 0x1234.
  out->push_back(static_cast<uint16_t>(value & 0xFFFF));
  out->push_back(static_cast<uint16_t>(value >> 16));
}

struct ControlClass {
  uint16_t atom;  // the predefined window classes of a dialog template
  DWORD style;
};

// Group boxes and radio buttons are also windows of the button class, told apart by style.
// Controls that take input get WS_TABSTOP so that the Tab key reaches them; labels and group boxes
// are passed over.
ControlClass ClassOf(const DialogControl& c) {
  constexpr uint16_t kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
  switch (c.kind) {
    case DialogControl::Kind::DefaultButton: return {kButton, BS_DEFPUSHBUTTON | WS_TABSTOP};
    case DialogControl::Kind::Button: return {kButton, BS_PUSHBUTTON | WS_TABSTOP};
    case DialogControl::Kind::Label: return {kStatic, SS_LEFT};
    case DialogControl::Kind::GroupBox: return {kButton, BS_GROUPBOX};
    case DialogControl::Kind::RadioButton: return {kButton, BS_AUTORADIOBUTTON | WS_TABSTOP};
    case DialogControl::Kind::Edit: return {kEdit, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
  }
  return {kStatic, SS_LEFT};
}

// The open dialog as the handler sees it.
class WindowsDialog : public DialogView {
 public:
  // Keeps references, so the request and the handler must outlive the dialog; PresentWithDialogBox
  // holds them for the whole modal call.
  WindowsDialog(const DialogRequest& request, DialogHandler& handler) : request_(request), handler_(handler) {}

  void SetText(int controlId, const std::string& text) override {
    SetDlgItemTextW(window_, controlId, WideFromUtf8(text).c_str());
  }
  std::string Text(int controlId) const override {
    const HWND item = GetDlgItem(window_, controlId);
    if (item == nullptr) return {};
    // One extra place for the terminator that GetWindowTextW writes but does not count. For
    // "KX510" the buffer is 6 long, n is 5 and the resize cuts the terminator off.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    const int n = GetWindowTextW(item, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Utf8FromWide(text);
  }
  MessageResult ShowMessage(const MessageBoxRequest& request) override {
    // Passing the dialog as owner disables it while the box is up.
    return PresentWithMessageBox(request, window_);
  }

  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<WindowsDialog*>(lParam);
      // lParam is the object handed to DialogBoxIndirectParamW and comes with this message alone,
      // so it is stored on the window for later ones.
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self->window_ = window;
      // A dialog template has no field for the checked state, so it is applied once the controls
      // exist.
      for (const DialogControl& c : self->request_.controls) {
        if (c.kind == DialogControl::Kind::RadioButton && c.checked) CheckDlgButton(window, c.id, BST_CHECKED);
      }
      // TRUE lets the system give the focus to the first control that takes it.
      return TRUE;
    }
    auto* self = reinterpret_cast<WindowsDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no stored object. Other notifications, such as an
    // edit field's text changes, carry a different high word and go to the default handling.
    if (self == nullptr || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    self->Act(LOWORD(wParam));
    return TRUE;
  }

 private:
  // Enter and Escape arrive as IDOK and IDCANCEL unless a control has that id.
  int ActionOf(int id) const {
    // The controls are searched first, so one that itself uses the id 1 or 2 wins over Enter or
    // Escape. A click on a radio button yields 0, meaning no action.
    for (const DialogControl& c : request_.controls) {
      if (c.id == id) {
        const bool button = c.kind == DialogControl::Kind::Button || c.kind == DialogControl::Kind::DefaultButton;
        return button ? id : 0;
      }
    }
    if (id == IDOK) return request_.defaultAction;
    if (id == IDCANCEL) return request_.cancelAction;
    return 0;
  }

  void Act(int id) {
    const int action = ActionOf(id);
    if (action == 0 || acting_) return;  // no second action while one runs (its message box is up)
    acting_ = true;
    // The handler may call ShowMessage, whose own message loop can deliver further commands to
    // Procedure before this returns; acting_ makes Act drop them.
    const bool ends = handler_.OnAction(action, *this);
    acting_ = false;
    // The action id becomes the result of the modal call. It is nonzero here, which lets
    // PresentWithDialogBox tell a finished dialog from one that could not be created.
    if (ends) EndDialog(window_, action);
  }

  const DialogRequest& request_;
  DialogHandler& handler_;
  HWND window_ = nullptr;
  bool acting_ = false;
};

}  // namespace

unsigned MessageBoxStyle(const MessageBoxRequest& request) {
  static constexpr UINT kDefault[] = {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3};
  // Values outside 0 to 2 fall back to the first button and also keep the array index in range.
  const int d = request.defaultButton >= 0 && request.defaultButton <= 2 ? request.defaultButton : 0;
  return ButtonStyle(request.buttons) | IconStyle(request.icon) | kDefault[d] | MB_SETFOREGROUND;
}

MessageResult PresentWithMessageBox(const MessageBoxRequest& request, void* owner) {
  const int answer = MessageBoxW(static_cast<HWND>(owner), WideFromUtf8(request.text).c_str(),
                                 WideFromUtf8(request.caption).c_str(), MessageBoxStyle(request));
  // MessageBoxW returns 0 when it fails to show the box.
  if (answer <= 0) return PresentOnStandardError(request);
  // The cast relies on MessageResult having the same numbers as IDOK, IDCANCEL and the other
  // button ids.
  return static_cast<MessageResult>(answer);
}

void InstallWindowsMessagePresenter() {
  // The lambda supplies the default owner, since a presenter takes the request alone.
  SetMessagePresenter([](const MessageBoxRequest& request) { return PresentWithMessageBox(request); });
}

std::vector<uint16_t> DialogTemplate(const DialogRequest& request) {
  std::vector<uint16_t> out;
  // DS_SETFONT is what makes the point size and font name after the caption part of the template;
  // without it the system would read them as the first item.
  AppendDword(&out, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  AppendDword(&out, 0);
  out.push_back(static_cast<uint16_t>(request.controls.size()));
  for (int v : {0, 0, request.width, request.height}) out.push_back(static_cast<uint16_t>(static_cast<int16_t>(v)));
  out.push_back(0);  // no menu
  out.push_back(0);  // the standard dialog class
  AppendText(&out, request.caption);
  out.push_back(static_cast<uint16_t>(request.pointSize));
  AppendText(&out, request.font);
  for (const DialogControl& c : request.controls) {
    // An even count of 16-bit words is a DWORD boundary. In the test's "Check Health" dialog the
    // second item ends at 79 words, so one zero is added and the third starts at word 80.
    if (out.size() % 2 != 0) out.push_back(0);  // each item starts on a DWORD
    const ControlClass k = ClassOf(c);
    AppendDword(&out, WS_CHILD | WS_VISIBLE | k.style | (c.enabled ? 0 : WS_DISABLED));
    AppendDword(&out, 0);
    for (int v : {c.x, c.y, c.width, c.height}) out.push_back(static_cast<uint16_t>(static_cast<int16_t>(v)));
    out.push_back(static_cast<uint16_t>(c.id));
    // 0xFFFF announces that the next word is a class atom and not the start of a class name.
    out.push_back(0xFFFF);
    out.push_back(k.atom);
    AppendText(&out, c.text);
    out.push_back(0);  // no creation data
  }
  return out;
}

void PresentWithDialogBox(const DialogRequest& request, DialogHandler& handler) {
  // The system reads the template through a plain pointer, so the vector must stay alive and
  // unchanged during the call below.
  const std::vector<uint16_t> words = DialogTemplate(request);
  WindowsDialog dialog(request, handler);
  const INT_PTR rc = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                             nullptr, &WindowsDialog::Procedure, reinterpret_cast<LPARAM>(&dialog));
  // No desktop to show it on (an action ends it with its nonzero id
  // otherwise): the terminal presenter without input takes the cancel action,
  // as on a headless host.
  if (rc <= 0) TerminalDialogPresenter([] { return std::optional<std::string>(); })(request, handler);
}

void InstallWindowsDialogPresenter() { SetDialogPresenter(PresentWithDialogBox); }

}  // namespace tovek
