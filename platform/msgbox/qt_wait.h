// Runs a call on the thread of a Qt object (the application's, where widgets
// live) and waits until it has run. The call is queued to that thread's event
// loop and the caller waits on the standard library's condition variable, so
// what the call did is ordered before the return for every tool that checks
// threads: ThreadSanitizer sees none of Qt's own synchronisation, on which a
// blocking queued connection waits. The caller's thread must not be the
// object's (its loop would never run the call).
#pragma once

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tovek {

inline void RunOnThreadOfAndWait(QObject* context, const std::function<void()>& call) {
  struct Done {
    std::mutex mutex;
    std::condition_variable signal;
    bool ran = false;
  };
  auto done = std::make_shared<Done>();
  QMetaObject::invokeMethod(
      context,
      [done, &call] {
        // Also when the call throws: the caller never waits without end.
        struct Signal {
          Done& done;
          ~Signal() {
            std::lock_guard<std::mutex> lock(done.mutex);
            done.ran = true;
            done.signal.notify_all();
          }
        } signal{*done};
        call();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(done->mutex);
  done->signal.wait(lock, [&] { return done->ran; });
}

}  // namespace tovek
