// The window's thread for the control object's events: tasks run from the Qt
// event loop of the context object's thread.
#pragma once

#include <QObject>

#include "test_program/opos_pos_printer.h"

namespace ostrel {

class QtEventThread final : public EventThread {
 public:
  explicit QtEventThread(QObject* context) : context_(context) {}
  void Post(std::function<void()> task) override;
  void Send(const std::function<void()>& task) override;

 private:
  QObject* context_;
};

}  // namespace ostrel
