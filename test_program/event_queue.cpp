#include "test_program/event_queue.h"

#include <utility>

namespace ostrel {

void EventQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

void EventQueue::Send(const std::function<void()>& task) {
  if (std::this_thread::get_id() == owner_) {
    task();
    return;
  }
  // From another thread: queue it and wait until the owner has run it.
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back([&] {
      task();
      std::lock_guard<std::mutex> doneLock(mutex_);
      done = true;
    });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ran_.wait(lock, [&] { return done; });
}

int EventQueue::RunPending() {
  int count = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++count;
    ran_.notify_all();
  }
  return count;
}

size_t EventQueue::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

}  // namespace ostrel
