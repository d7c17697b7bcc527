#include "test_program/window/qt_event_thread.h"
#include "platform/msgbox/qt_wait.h"

#include <QMetaObject>
#include <QThread>

namespace ostrel {

void QtEventThread::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void QtEventThread::Send(const std::function<void()>& task) {
  if (QThread::currentThread() == context_->thread()) {
    task();
    return;
  }
  tovek::RunOnThreadOfAndWait(context_, task);
}

}  // namespace ostrel
