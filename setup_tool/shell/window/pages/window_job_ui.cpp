#include "setup_tool/shell/window/pages/window_job_ui.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

namespace kestrova {

tovek::MessageResult WindowJobUi::Message(const std::string& text, const std::string& title,
                                          tovek::MessageButtons buttons) {
  QMessageBox box(owner_);
  box.setWindowTitle(QString::fromStdString(title));
  box.setText(QString::fromStdString(text));
  box.setIcon(QMessageBox::NoIcon);
  switch (buttons) {
    case tovek::MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case tovek::MessageButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case tovek::MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case tovek::MessageButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case tovek::MessageButtons::RetryCancel:
      box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
      break;
    case tovek::MessageButtons::AbortRetryIgnore:
      box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return tovek::MessageResult::Ok;
    case QMessageBox::Yes: return tovek::MessageResult::Yes;
    case QMessageBox::No: return tovek::MessageResult::No;
    case QMessageBox::Retry: return tovek::MessageResult::Retry;
    case QMessageBox::Abort: return tovek::MessageResult::Abort;
    case QMessageBox::Ignore: return tovek::MessageResult::Ignore;
    default: return tovek::MessageResult::Cancel;  // Cancel, or the box closed
  }
}

void WindowJobUi::ProcessEvents() { QCoreApplication::processEvents(); }

void WindowJobUi::SetStatusText(const std::string& text) {
  if (status_) status_->setText(QString::fromStdString(text));
}

void WindowJobUi::SetStatusVisible(bool visible) {
  if (status_) status_->setVisible(visible);
}

void WindowJobUi::SetProgress(int value) {
  if (!bar_) return;
  bar_->setValue(value);
  // Jobs that send byte by byte process no events meanwhile; the bar is
  // painted at once so it moves all the same.
  bar_->repaint();
}

void WindowJobUi::SetProgressVisible(bool visible) {
  if (bar_) bar_->setVisible(visible);
}

}  // namespace kestrova
