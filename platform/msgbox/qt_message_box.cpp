// Message boxes as modal QMessageBox dialogs.
#include "platform/msgbox/qt_message_box.h"
#include "platform/msgbox/qt_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

#include "platform/msgbox/message_box.h"

namespace tovek {
namespace {

QMessageBox::StandardButton QtButton(MessageResult button) {
  switch (button) {
    case MessageResult::Ok: return QMessageBox::Ok;
    case MessageResult::Cancel: return QMessageBox::Cancel;
    case MessageResult::Abort: return QMessageBox::Abort;
    case MessageResult::Retry: return QMessageBox::Retry;
    case MessageResult::Ignore: return QMessageBox::Ignore;
    case MessageResult::Yes: return QMessageBox::Yes;
    case MessageResult::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon QtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageResult ShowQtMessageBox(const MessageBoxRequest& request, QWidget* owner) {
  const std::vector<MessageResult> set = ButtonsOf(request.buttons);
  QMessageBox box(QtIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton,
                  owner != nullptr ? owner : QApplication::activeWindow());
  for (MessageResult button : set) box.addButton(QtButton(button));
  box.setDefaultButton(QtButton(DefaultAnswer(request)));
  box.exec();
  QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (MessageResult button : set)
    if (QtButton(button) == clicked) return button;
  // Closed without a button: Cancel where the box has one, else its default.
  if (std::find(set.begin(), set.end(), MessageResult::Cancel) != set.end()) return MessageResult::Cancel;
  return DefaultAnswer(request);
}

namespace {

MessageResult ShowDialog(const MessageBoxRequest& request) { return ShowQtMessageBox(request, nullptr); }

MessageResult PresentWithQt(const MessageBoxRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app)) return PresentOnStandardError(request);
  if (QThread::currentThread() == app->thread()) return ShowDialog(request);
  // Widgets live on the application's thread: show the box there and wait.
  MessageResult answer = DefaultAnswer(request);
  RunOnThreadOfAndWait(app, [&answer, &request] { answer = ShowDialog(request); });
  return answer;
}

}  // namespace

void InstallQtMessagePresenter() { SetMessagePresenter(PresentWithQt); }

}  // namespace tovek
