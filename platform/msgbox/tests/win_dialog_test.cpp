// The system's message boxes and dialogs, shown on the test run's desktop
// (Wine on a virtual X display) and answered from another thread as a person
// would: by the box's buttons.
#include "platform/msgbox/win_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using tovek::DialogControl;
using tovek::MessageBoxRequest;
using tovek::MessageButtons;
using tovek::MessageIcon;
using tovek::MessageResult;

// The top-level window of this process with the caption, once it is shown.
HWND WaitForWindow(const std::wstring& caption) {
  // Polls up to 1000 times with a 5 ms sleep between tries, so a window that does not appear
  // yields nullptr after roughly five seconds and the waiting thread does not hang. The match is
  // by caption alone, so callers need a caption no other window on the desktop has.
  for (int i = 0; i < 1000; ++i) {
    // A dialog exists before it is shown, and WM_INITDIALOG runs in between. Waiting for
    // visibility means the radio button is already checked and the handler's view already has its
    // window.
    if (HWND window = FindWindowW(nullptr, caption.c_str()); window != nullptr && IsWindowVisible(window))
      return window;
    ::Sleep(5);
  }
  return nullptr;
}

// Presses a button of a shown box or dialog: the button's notification of a
// click, handled before this returns.
void Press(HWND window, int buttonId) {
  HWND button = GetDlgItem(window, buttonId);
  // A fatal assertion leaves just this function; the calling lambda goes on with its next
  // statement.
  ASSERT_NE(button, nullptr) << buttonId;
  // The message crosses to the thread that owns the window and blocks until it is handled there.
  // The id sits in the low word and BN_CLICKED in the high word, which is how
  // WindowsDialog::Procedure takes them apart.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

TEST(WindowsMessageBox, TheStyleCarriesButtonsIconAndDefault) {
  struct Case {
    const char* name;
    MessageButtons buttons;
    MessageIcon icon;
    int defaultButton;
    UINT style;
  };
  // The last row asks for default button 7, outside the 0 to 2 that MessageBoxStyle accepts, and
  // expects the first button instead.
  const Case cases[] = {
      {"ok", MessageButtons::Ok, MessageIcon::None, 0, MB_OK | MB_DEFBUTTON1},
      {"yes_no_question", MessageButtons::YesNo, MessageIcon::Question, 1, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2},
      {"yes_no_cancel_warning", MessageButtons::YesNoCancel, MessageIcon::Warning, 2,
       MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3},
      {"retry_cancel_error", MessageButtons::RetryCancel, MessageIcon::Error, 0, MB_RETRYCANCEL | MB_ICONERROR},
      {"abort_retry_ignore_information", MessageButtons::AbortRetryIgnore, MessageIcon::Information, 0,
       MB_ABORTRETRYIGNORE | MB_ICONINFORMATION},
      {"ok_cancel_default_out_of_range", MessageButtons::OkCancel, MessageIcon::None, 7, MB_OKCANCEL | MB_DEFBUTTON1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxRequest request{"text", "caption", c.buttons, c.icon, c.defaultButton};
    const UINT style = tovek::MessageBoxStyle(request);
    // The masks drop MB_SETFOREGROUND, which MessageBoxStyle adds to its result. For
    // yes_no_question, 0x4 | 0x20 | 0x100 leaves 0x124 to compare.
    EXPECT_EQ(style & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK), c.style);
  }
}

// Each button of the box answers with its own result.
TEST(WindowsMessageBox, TheButtonPressedIsTheAnswer) {
  for (const auto& [buttons, pressed, answer] :
       std::vector<std::tuple<MessageButtons, int, MessageResult>>{{MessageButtons::YesNoCancel, IDNO, MessageResult::No},
                                                                   {MessageButtons::YesNoCancel, IDYES, MessageResult::Yes},
                                                                   {MessageButtons::RetryCancel, IDRETRY, MessageResult::Retry},
                                                                   {MessageButtons::Ok, IDOK, MessageResult::Ok}}) {
    // The pressed id makes the caption differ from row to row (IDNO gives "Printer 7", IDYES
    // "Printer 6"), so the search cannot pick up the box of the previous row.
    const std::wstring caption = L"Printer " + std::to_wstring(pressed);
    // PresentWithMessageBox blocks its caller until the box is answered, so the press has to come
    // from a second thread started beforehand.
    std::thread person([&] {
      HWND box = WaitForWindow(caption);
      ASSERT_NE(box, nullptr) << "the box was not shown";
      Press(box, pressed);
    });
    MessageBoxRequest request{"Cover open", "Printer " + std::to_string(pressed), buttons, MessageIcon::Warning};
    EXPECT_EQ(tovek::PresentWithMessageBox(request), answer);
    person.join();
  }
}

// A dialog whose handler counts its Start presses into a label and ends on Close.
class CountingHandler : public tovek::DialogHandler {
 public:
  // Returning false keeps the dialog open, true lets WindowsDialog::Act end it. Start therefore
  // can be pressed repeatedly, while Close finishes.
  bool OnAction(int id, tovek::DialogView& view) override {
    actions.push_back(id);
    if (id == kStart) {
      view.SetText(kCount, "pressed " + std::to_string(++presses) + " (" + view.Text(kName) + ")");
      return false;
    }
    return id == kClose;
  }
  // These ids stay clear of IDOK (1) and IDCANCEL (2), so Enter and Escape match no control and
  // are turned into the request's default and cancel actions.
  static constexpr int kStart = 101, kClose = 102, kCount = 103, kName = 104;
  // Holds ids after that translation: Enter is recorded as 101, not as 1.
  std::vector<int> actions;
  int presses = 0;
};

tovek::DialogRequest CountingDialog(const std::string& caption) {
  tovek::DialogRequest request;
  request.caption = caption;
  request.font = "MS Shell Dlg";
  request.pointSize = 8;
  request.width = 180;
  request.height = 80;
  request.controls = {
      {0, DialogControl::Kind::GroupBox, "Station", 4, 4, 80, 40},
      {105, DialogControl::Kind::RadioButton, "&Receipt", 10, 16, 60, 10, true, true},
      {CountingHandler::kName, DialogControl::Kind::Edit, "KX510", 10, 50, 60, 12},
      {CountingHandler::kCount, DialogControl::Kind::Label, "not pressed", 90, 10, 80, 10},
      {CountingHandler::kStart, DialogControl::Kind::DefaultButton, "&Start", 90, 30, 40, 14},
      {CountingHandler::kClose, DialogControl::Kind::Button, "&Close", 90, 50, 40, 14},
  };
  request.defaultAction = CountingHandler::kStart;
  request.cancelAction = CountingHandler::kClose;
  return request;
}

TEST(WindowsDialog, ButtonsEnterAndEscapeReachTheHandlerWhichSetsTextsAndEndsIt) {
  const tovek::DialogRequest request = CountingDialog("Check Health");
  CountingHandler handler;
  std::atomic<bool> checked{false};
  std::wstring label, radio;
  std::thread person([&] {
    HWND dialog = WaitForWindow(L"Check Health");
    ASSERT_NE(dialog, nullptr) << "the dialog was not shown";
    EXPECT_EQ(IsDlgButtonChecked(dialog, 105), static_cast<UINT>(BST_CHECKED));
    Press(dialog, CountingHandler::kStart);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // Enter: the default action
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, CountingHandler::kCount, text, 64);
    label = text;
    // Set before the message that closes the dialog. An assertion that fails earlier in the lambda
    // leaves the flag false, and the check after the join reports it.
    checked = true;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // Escape: the cancel action
  });
  tovek::PresentWithDialogBox(request, handler);
  // The label is written by the other thread without a lock; joining first makes it readable here.
  person.join();
  ASSERT_TRUE(checked);
  EXPECT_EQ(label, L"pressed 2 (KX510)");
  EXPECT_EQ(handler.actions, (std::vector<int>{CountingHandler::kStart, CountingHandler::kStart,
                                               CountingHandler::kClose}));
}

}  // namespace
