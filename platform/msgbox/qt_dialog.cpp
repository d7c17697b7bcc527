// Library dialogs as modal QDialogs.
#include "platform/msgbox/qt_dialog.h"
#include "platform/msgbox/qt_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <map>

#include "platform/msgbox/dialog.h"
#include "platform/msgbox/qt_message_box.h"

namespace tovek {
namespace {

class QtDialog final : public QDialog, public DialogView {
 public:
  QtDialog(const DialogRequest& request, DialogHandler& handler) : request_(request), handler_(handler) {
    setWindowTitle(QString::fromStdString(request.caption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QString::fromStdString(request.font), request.pointSize);
    setFont(font);
    // Dialog units: a quarter of the average character width, an eighth of
    // the character height of the dialog's font.
    const QFontMetrics metrics(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = metrics.horizontalAdvance(sample) / 52.0;
    baseY_ = metrics.height();
    for (const DialogControl& c : request.controls) Add(c);
    setFixedSize(X(request.width), Y(request.height));
  }

  // DialogView
  void SetText(int id, const std::string& text) override {
    QWidget* w = Widget(id);
    const QString value = QString::fromStdString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(value);
  }
  std::string Text(int id) const override {
    QWidget* w = Widget(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    return {};
  }
  MessageResult ShowMessage(const MessageBoxRequest& request) override { return ShowQtMessageBox(request, this); }

  void reject() override { Act(request_.cancelAction); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the cancel action decides whether the dialog ends
    Act(request_.cancelAction);
  }

 private:
  int X(int units) const { return static_cast<int>(units * baseX_ / 4 + 0.5); }
  int Y(int units) const { return static_cast<int>(units * baseY_ / 8 + 0.5); }

  void Add(const DialogControl& c) {
    QWidget* w = nullptr;
    const QString text = QString::fromStdString(c.text);
    switch (c.kind) {
      case DialogControl::Kind::DefaultButton:
      case DialogControl::Kind::Button: {
        auto* button = new QPushButton(text, this);
        const bool isDefault = c.kind == DialogControl::Kind::DefaultButton;
        button->setDefault(isDefault);
        button->setAutoDefault(isDefault);
        const int id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id] { Act(id); });
        w = button;
        break;
      }
      case DialogControl::Kind::Label: w = new QLabel(text, this); break;
      case DialogControl::Kind::GroupBox: w = new QGroupBox(text, this); break;
      case DialogControl::Kind::RadioButton: {
        auto* radio = new QRadioButton(text, this);
        radio->setChecked(c.checked);
        w = radio;
        break;
      }
      case DialogControl::Kind::Edit: w = new QLineEdit(text, this); break;
    }
    w->setGeometry(X(c.x), Y(c.y), X(c.width), Y(c.height));
    w->setEnabled(c.enabled);
    if (c.kind == DialogControl::Kind::GroupBox) w->lower();  // drawn behind what it frames
    if (c.id != 0) {
      w->setObjectName(QStringLiteral("IDC_%1").arg(c.id));
      widgets_[c.id] = w;
    }
  }

  QWidget* Widget(int id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
  }

  void Act(int id) {
    if (acting_) return;  // no second action while one runs (its message box is up)
    acting_ = true;
    const bool ends = handler_.OnAction(id, *this);
    acting_ = false;
    if (ends) done(QDialog::Accepted);
  }

  const DialogRequest& request_;
  DialogHandler& handler_;
  double baseX_ = 0;
  int baseY_ = 0;
  std::map<int, QWidget*> widgets_;
  bool acting_ = false;
};

void ShowOnThisThread(const DialogRequest& request, DialogHandler& handler) {
  QtDialog dialog(request, handler);
  dialog.exec();
}

void PresentWithQt(const DialogRequest& request, DialogHandler& handler) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app)) {
    TerminalDialogPresenter(nullptr)(request, handler);
    return;
  }
  if (QThread::currentThread() == app->thread()) {
    ShowOnThisThread(request, handler);
    return;
  }
  // Widgets live on the application's thread: show the dialog there and wait.
  RunOnThreadOfAndWait(app, [&request, &handler] { ShowOnThisThread(request, handler); });
}

}  // namespace

void InstallQtDialogPresenter() { SetDialogPresenter(PresentWithQt); }

}  // namespace tovek
