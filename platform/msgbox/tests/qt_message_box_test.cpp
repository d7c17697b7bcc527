// The Qt presenter: real QMessageBox dialogs on the offscreen platform, found
// while modal and answered by clicking their buttons.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/msgbox/message_box.h"
#include "platform/msgbox/qt_message_box.h"

namespace {

using tovek::MessageBoxRequest;
using tovek::MessageButtons;
using tovek::MessageIcon;
using tovek::MessageResult;

// What the test saw of a box while it was up.
struct Seen {
  bool shown = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<QMessageBox::StandardButton> buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Polls for the active modal QMessageBox, records it and lets `act` answer it.
// Gives up after a few seconds so that a box that never appears fails the test
// instead of hanging it.
void AnswerNextBox(Seen* seen, std::function<void(QMessageBox*)> act) {
  auto* timer = new QTimer(QCoreApplication::instance());  // gone with the application at the latest
  auto started = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, seen, act, started] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (++*started > 500) {  // 5 s: close whatever is modal
        timer->stop();
        timer->deleteLater();
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    seen->shown = true;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    for (QAbstractButton* button : box->buttons()) seen->buttons.push_back(box->standardButton(button));
    std::sort(seen->buttons.begin(), seen->buttons.end());
    if (box->defaultButton()) seen->defaultButton = box->standardButton(box->defaultButton());
    act(box);
  });
  timer->start(10);
}

class QtMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = new QApplication(argc_, argv_);
    tovek::InstallQtMessagePresenter();
  }
  void TearDown() override {
    tovek::SetMessagePresenter({});
    delete app_;
  }
  int argc_ = 1;
  char name_[16] = "qt_msgbox_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

// Each box shows the request's caption, text, icon and exactly its buttons
// with the default one marked, and returns the button clicked.
TEST_F(QtMessageBoxTest, ShowsRequestAndReturnsClickedButton) {
  using Qt = QMessageBox;
  struct Case {
    MessageButtons buttons;
    MessageIcon icon;
    int defaultButton;
    QMessageBox::Icon qtIcon;
    std::vector<QMessageBox::StandardButton> qtButtons;  // the buttons the box shows
    QMessageBox::StandardButton qtDefault;
    QMessageBox::StandardButton click;
    MessageResult answer;
  };
  const Case cases[] = {
      {MessageButtons::Ok, MessageIcon::Information, 0, Qt::Information, {Qt::Ok}, Qt::Ok, Qt::Ok,
       MessageResult::Ok},
      {MessageButtons::OkCancel, MessageIcon::Question, 0, Qt::Question, {Qt::Ok, Qt::Cancel}, Qt::Ok, Qt::Cancel,
       MessageResult::Cancel},
      {MessageButtons::YesNo, MessageIcon::Warning, 1, Qt::Warning, {Qt::Yes, Qt::No}, Qt::No, Qt::Yes,
       MessageResult::Yes},
      {MessageButtons::YesNoCancel, MessageIcon::Error, 2, Qt::Critical, {Qt::Yes, Qt::No, Qt::Cancel}, Qt::Cancel,
       Qt::No, MessageResult::No},
      {MessageButtons::RetryCancel, MessageIcon::None, 0, Qt::NoIcon, {Qt::Retry, Qt::Cancel}, Qt::Retry, Qt::Cancel,
       MessageResult::Cancel},
      {MessageButtons::AbortRetryIgnore, MessageIcon::Error, 1, Qt::Critical, {Qt::Abort, Qt::Retry, Qt::Ignore},
       Qt::Retry, Qt::Ignore, MessageResult::Ignore},
      {MessageButtons::AbortRetryIgnore, MessageIcon::Warning, 0, Qt::Warning, {Qt::Abort, Qt::Retry, Qt::Ignore},
       Qt::Abort, Qt::Retry, MessageResult::Retry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tovek::MessageResultName(c.answer));
    MessageBoxRequest request;
    request.text = "Pr\xC3\xBC" "fung \"Undata Finish !!\"";
    request.caption = "Kestrova";
    request.buttons = c.buttons;
    request.icon = c.icon;
    request.defaultButton = c.defaultButton;
    Seen seen;
    AnswerNextBox(&seen, [&c](QMessageBox* box) {
      if (QAbstractButton* button = box->button(c.click)) button->click();
    });
    MessageResult answer = tovek::ShowMessageBox(request);

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.title.toStdString(), "Kestrova");
    EXPECT_EQ(seen.text, QString::fromUtf8("Pr\xC3\xBC" "fung \"Undata Finish !!\""));
    EXPECT_EQ(seen.icon, c.qtIcon);
    std::vector<QMessageBox::StandardButton> expected = c.qtButtons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen.buttons, expected);
    EXPECT_EQ(seen.defaultButton, c.qtDefault);
  }
}

// A box closed without a button (Escape, the window's close button) answers
// Cancel where it has one, else its default button.
TEST_F(QtMessageBoxTest, ClosedWithoutButton) {
  const std::pair<MessageButtons, MessageResult> cases[] = {
      {MessageButtons::Ok, MessageResult::Ok},
      {MessageButtons::OkCancel, MessageResult::Cancel},
      {MessageButtons::YesNoCancel, MessageResult::Cancel},
  };
  for (const auto& [buttons, expected] : cases) {
    SCOPED_TRACE(tovek::MessageResultName(expected));
    Seen seen;
    AnswerNextBox(&seen, [](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(tovek::ShowMessageBox("Close me", "c", buttons), expected);
    EXPECT_TRUE(seen.shown);
  }
}

// A box requested from another thread appears on the application's thread,
// and the requesting thread gets the button clicked there.
TEST_F(QtMessageBoxTest, BoxFromWorkerThread) {
  Seen seen;
  AnswerNextBox(&seen, [](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
  std::atomic<int> answer = 0;
  QEventLoop loop;
  std::thread worker([&] {
    answer = static_cast<int>(tovek::ShowMessageBox("From a worker", "Worker", MessageButtons::YesNo));
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title.toStdString(), "Worker");
  EXPECT_EQ(answer, static_cast<int>(MessageResult::No));
}

// Once the application is gone, boxes fall back to standard error.
TEST_F(QtMessageBoxTest, WithoutApplicationFallsBackToStandardError) {
  delete app_;
  app_ = nullptr;
  char pattern[] = "/tmp/tovek-qtmsgbox-XXXXXX";
  int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  int saved = ::dup(2);
  ::dup2(fd, 2);
  MessageResult answer = tovek::ShowMessageBox("No window", "Headless", MessageButtons::OkCancel);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  char text[256] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  ::unlink(pattern);
  EXPECT_EQ(answer, MessageResult::Ok);
  EXPECT_EQ(std::string(text, n > 0 ? n : 0), "Headless: No window [OK/Cancel] -> OK\n");
}

}  // namespace
