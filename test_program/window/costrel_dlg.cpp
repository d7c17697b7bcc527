// The dialog's controls and their bindings to the session.
#include "test_program/window/costrel_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/msgbox/message_box.h"
#include "test_program/window/dialog_units.h"
#include "test_program/window/ostrel_icon.h"

namespace ostrel {
namespace {

constexpr char kDialogTitle[] = "Printer OPOS test";
constexpr int kDialogWidth = 226, kDialogHeight = 172;  // dialog units
constexpr int kFontPointSize = 9;

enum class Kind { Label, TextBox, Button, DefaultButton, GroupBox, HostedControl };

// The dialog resource: id (0 for none), kind, caption, position and size in dialog units.
struct ControlRow {
  int id;
  Kind kind;
  const char* caption;
  int x, y, width, height;
};
constexpr ControlRow kControls[] = {
    {0, Kind::Label, "Printer Name:", 17, 15, 46, 12},
    {1006, Kind::TextBox, "", 66, 14, 73, 13},
    {1007, Kind::Button, "OPEN", 148, 14, 50, 14},
    {0, Kind::GroupBox, "CheckHealth Interactive", 7, 37, 102, 38},
    {1005, Kind::Button, "CheckHealth", 21, 51, 76, 14},
    {0, Kind::GroupBox, "Print Barcode", 111, 37, 102, 38},
    {1002, Kind::Button, "Barcode", 125, 50, 76, 14},
    {0, Kind::GroupBox, "Normal Printing", 7, 79, 102, 38},
    {1000, Kind::Button, "Asynchronous printing", 21, 93, 76, 14},
    {0, Kind::GroupBox, "Kanji Mode", 111, 79, 102, 38},
    {1003, Kind::Button, "Kanji", 125, 93, 76, 14},
    {0, Kind::GroupBox, "Print logo bitmap", 7, 121, 102, 38},
    {1004, Kind::Button, "PrintBitmap", 21, 135, 76, 14},
    {1001, Kind::HostedControl, "", 112, 135, 23, 18},
    {1, Kind::DefaultButton, "Close", 139, 136, 50, 14},
};

constexpr int kOpenId = 1007;
constexpr int kCloseId = 1;

// A caption wider or higher than its control in the dialog's font (whose
// letters may run wider than those the resource was laid out in) is drawn a
// half point smaller at a time until it fits with the style's margins, so no
// text touches or crosses the control's frame.
void FitCaption(QWidget* widget, const QSize& room) {
  QFont font = widget->font();
  while (font.pointSizeF() > 6.0 &&
         (widget->sizeHint().width() > room.width() || widget->sizeHint().height() > room.height() + 1)) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
  }
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters / 26 + 1) / 2, metrics.height()};
}

COstrelDlg::COstrelDlg(ProgramLock& lock, std::function<std::time_t()> now, QWidget* parent)
    : QDialog(parent), lock_(lock), events_(this), session_(printer_, *this, std::move(now)) {
  setObjectName("102");
  setWindowTitle(kDialogTitle);
  QFont dialogFont = font();
  dialogFont.setPointSize(kFontPointSize);
  setFont(dialogFont);
  BuildControls();
  // Large and small icons alike.
  setWindowIcon(OstrelIcon());
  lock_.SetOnEnd([this] { End(); });
  session_.Initialise(events_);
}

COstrelDlg::~COstrelDlg() {
  lock_.SetOnEnd(nullptr);
  ClearWaitCursor();
}

void COstrelDlg::BuildControls() {
  const DialogBaseUnits base = BaseUnitsOf(font());
  setFixedSize(DluToPixelsX(kDialogWidth, base), DluToPixelsY(kDialogHeight, base));
  for (const ControlRow& row : kControls) {
    QWidget* widget = nullptr;
    switch (row.kind) {
      case Kind::Label:
        widget = new QLabel(row.caption, this);
        break;
      case Kind::TextBox: {
        deviceName_ = new QLineEdit(this);
        deviceName_->setFrame(true);
        widget = deviceName_;
        break;
      }
      case Kind::Button:
      case Kind::DefaultButton: {
        auto* button = new QPushButton(row.caption, this);
        button->setAutoDefault(false);
        button->setDefault(row.kind == Kind::DefaultButton);
        widget = button;
        if (row.id == kOpenId) {
          open_ = button;
          connect(button, &QPushButton::clicked, this, [this] { OnOpen(); });
        } else if (row.id == kCloseId) {
          connect(button, &QPushButton::clicked, this, [this] { OnCloseButton(); });
        }
        for (size_t i = 0; i < Scenarios().size(); ++i) {
          const ScenarioRow& scenario = Scenarios()[i];
          if (scenario.buttonId != row.id) continue;
          testButtons_[i] = button;
          connect(button, &QPushButton::clicked, this, [this, s = scenario.scenario] { OnTestButton(s); });
        }
        break;
      }
      case Kind::GroupBox:
        widget = new QGroupBox(row.caption, this);
        break;
      case Kind::HostedControl:
        // The control object has no face at run time: its place stays empty.
        widget = new QWidget(this);
        widget->hide();
        break;
    }
    if (row.id != 0) widget->setObjectName(QString::number(row.id));
    const QRect place = DialogRect(row.x, row.y, row.width, row.height, base);
    if (row.kind == Kind::Label || row.kind == Kind::Button || row.kind == Kind::DefaultButton)
      FitCaption(widget, place.size());
    widget->setGeometry(place);
  }
}

void COstrelDlg::SetDeviceName(const std::string& name) { deviceName_->setText(QString::fromStdString(name)); }

tovek::MessageResult COstrelDlg::ShowMessage(const tovek::MessageBoxRequest& request) {
  return tovek::ShowMessageBox(request);
}

void COstrelDlg::SetWaitCursor(bool wait) {
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++waitCursors_;
  } else {
    ClearWaitCursor();
  }
}

// The arrow again. A script that stops without setting it back leaves no wait
// cursor behind either once it returns, as a system that restores the cursor
// on the next mouse move would.
void COstrelDlg::ClearWaitCursor() {
  for (; waitCursors_ > 0; --waitCursors_) QApplication::restoreOverrideCursor();
}

void COstrelDlg::SetTestButtonsEnabled(bool enabled) {
  for (QPushButton* button : testButtons_) button->setEnabled(enabled);
}

void COstrelDlg::SetOpenEnabled(bool enabled) { open_->setEnabled(enabled); }

void COstrelDlg::OnOpen() { session_.Open(deviceName_->text().toStdString()); }

void COstrelDlg::OnCloseButton() {
  session_.Close();
  RequestClose();
}

void COstrelDlg::OnTestButton(Scenario scenario) {
  session_.Run(scenario);
  ClearWaitCursor();
}

// The close box and the cancel key close the dialog without calling the control.
void COstrelDlg::reject() { RequestClose(); }

void COstrelDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  RequestClose();
}

void COstrelDlg::RequestClose() {
  if (lock_.RequestClose()) {
    End();
  } else {
    hide();  // an automation proxy holds the program
  }
}

void COstrelDlg::End() {
  if (ended_) return;
  ended_ = true;
  hide();
  emit ended();
}

}  // namespace ostrel
