// EventQueue: the window thread's message queue for a host without a window
// toolkit (the command line and tests). Posted tasks wait until the host runs
// the queue, as a window runs its messages when a script returns to the loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "test_program/opos_pos_printer.h"

namespace ostrel {

class EventQueue final : public EventThread {
 public:
  // The thread that creates the queue is its window thread.
  EventQueue() : owner_(std::this_thread::get_id()) {}

  void Post(std::function<void()> task) override;
  void Send(const std::function<void()>& task) override;

  // Runs what is queued, also what the tasks post meanwhile, on the owner
  // thread. Returns the number of tasks run.
  int RunPending();
  size_t Pending();

 private:
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable ran_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace ostrel
