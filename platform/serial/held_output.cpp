// Output a network line holds back to send in whole segments.
#include "platform/serial/held_output.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {
namespace {

// The line this thread is inside (under its Use), if any.
thread_local const HeldOutput* tl_inside = nullptr;
// The lines this thread has written bytes to that they may still hold.
thread_local std::vector<std::weak_ptr<HeldOutput>> tl_written;

void HookBeforeWait() {
  static std::once_flag once;
  std::call_once(once, [] { SetBeforeWaitHook(&HeldOutput::SendForThisThread); });
}

}  // namespace

PushResult PushOut(LineDevice& device, std::span<const uint8_t> bytes, uint32_t standstillMs) {
  PushResult result;
  uint32_t since = TickCount();  // the last time the device took bytes
  while (result.taken < bytes.size()) {
    const std::ptrdiff_t n = device.WriteSome(bytes.data() + result.taken, bytes.size() - result.taken);
    if (n > 0) {
      result.taken += static_cast<size_t>(n);
      since = TickCount();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno != 0 ? errno : EIO;
      break;
    }
    const uint32_t stood = TickCount() - since;
    if (stood >= standstillMs) {
      result.stalled = true;
      break;
    }
    // The driver's queue is full: sleep until it has room again.
    device.WaitReady(true, standstillMs - stood);
  }
  return result;
}

HeldOutput::HeldOutput(LineDevice& device, size_t segment) : device_(device), segment_(segment) {
  held_.reserve(segment);
  HookBeforeWait();
}

HeldOutput::~HeldOutput() { Stop(); }

HeldOutput::Use::Use(HeldOutput& held) : held_(held), lock_(held.mutex_), outer_(tl_inside) {
  tl_inside = &held;
  ++held_.depth_;
}

HeldOutput::Use::~Use() {
  --held_.depth_;
  tl_inside = outer_;
}

void HeldOutput::Wrote(uint32_t standstillMs) {
  standstillMs_ = standstillMs;
  lastWrite_ = std::chrono::steady_clock::now();
  const bool moving = CurrentClock().MovesOnItsOwn();
  if (moving && !movingClock_ && !held_.empty()) wake_.notify_one();
  movingClock_ = moving;
  if (moving && !sender_.joinable()) {
    try {
      sender_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the bytes still leave at the program's waits.
    }
  }
}

void HeldOutput::Hold(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (held_.empty()) {
    // The first byte of a segment: the thread's next wait sends it, and so
    // does the sending thread after a pause.
    const bool listed = std::any_of(tl_written.begin(), tl_written.end(),
                                    [this](const std::weak_ptr<HeldOutput>& w) { return w.lock().get() == this; });
    if (!listed) tl_written.push_back(weak_from_this());
    wake_.notify_one();
  }
  held_.insert(held_.end(), bytes.begin(), bytes.end());
}

void HeldOutput::Taken(size_t count) {
  if (count > 0) handedOver_ = true;
}

PushResult HeldOutput::Accept(std::span<const uint8_t> bytes, uint32_t standstillMs) {
  PushResult result;
  if (depth_ > 1) {
    result.error = EBUSY;
    return result;
  }
  Wrote(standstillMs);
  if (stalled_) {
    // The queue stood still at the last hand-over: what it holds goes first.
    const PushResult first = SendHeld(standstillMs);
    if (!held_.empty() || first.error != 0) {
      result.stalled = first.stalled;
      result.error = first.error;
      return result;
    }
  }
  while (result.taken < bytes.size()) {
    const size_t rest = bytes.size() - result.taken;
    const size_t room = segment_ - std::min(segment_, held_.size());
    if (rest < room) {
      Hold(bytes.subspan(result.taken));
      result.taken = bytes.size();
      break;
    }
    if (!held_.empty()) {
      // The held bytes and the first new ones fill a segment.
      Hold(bytes.subspan(result.taken, room));
      const PushResult sent = PushOut(device_, held_, standstillMs);
      Taken(sent.taken);
      held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent.taken));
      if (!held_.empty()) {
        // What this call added and is still held was not taken.
        const size_t mine = std::min(room, held_.size());
        held_.resize(held_.size() - mine);
        result.taken += room - mine;
        stalled_ = sent.stalled;
        if (sent.stalled) ++stalls_;
        if (sent.error != 0) held_.clear();  // what a lost connection held is gone
        result.stalled = sent.stalled;
        result.error = sent.error;
        return result;
      }
      result.taken += room;
      continue;
    }
    // Whole segments straight from the caller's bytes.
    const size_t whole = rest / segment_ * segment_;
    const PushResult sent = PushOut(device_, bytes.subspan(result.taken, whole), standstillMs);
    Taken(sent.taken);
    result.taken += sent.taken;
    if (sent.taken < whole) {
      stalled_ = sent.stalled;
      if (sent.stalled) ++stalls_;
      result.stalled = sent.stalled;
      result.error = sent.error;
      return result;
    }
  }
  return result;
}

PushResult HeldOutput::SendHeld(uint32_t standstillMs) {
  if (depth_ > 1) return {};
  if (closed_ || held_.empty()) {
    stalled_ = false;
    return {};
  }
  if (standstillMs == 0 && stalled_) {
    // Stood still already: what goes now, no wait.
    PushResult now;
    const size_t before = held_.size();
    SendNow();
    now.taken = before - held_.size();
    now.stalled = !held_.empty();
    return now;
  }
  const PushResult sent = PushOut(device_, held_, standstillMs != 0 ? standstillMs : standstillMs_);
  Taken(sent.taken);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(sent.taken));
  if (sent.error != 0) held_.clear();
  stalled_ = !held_.empty();
  if (sent.stalled) ++stalls_;
  return sent;
}

void HeldOutput::SendNow() {
  if (closed_ || held_.empty()) return;
  size_t taken = 0;
  for (;;) {
    const std::ptrdiff_t n = device_.WriteSome(held_.data() + taken, held_.size() - taken);
    if (n > 0) {
      taken += static_cast<size_t>(n);
      if (taken == held_.size()) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) taken = held_.size();  // the connection is lost, and what it held with it
    break;
  }
  Taken(taken);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (held_.empty()) stalled_ = false;
}

size_t HeldOutput::Stuck() {
  if (!stalled_) return 0;
  if (depth_ == 1) SendNow();
  return held_.size();
}

void HeldOutput::Close() {
  SendHeld();
  held_.clear();
  closed_ = true;
  wake_.notify_one();
}

void HeldOutput::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (sender_.joinable() && sender_.get_id() != std::this_thread::get_id()) sender_.join();
}

void HeldOutput::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (held_.empty() || closed_ || !movingClock_) {
      wake_.wait(lock);
      continue;
    }
    const auto due = lastWrite_ + std::chrono::milliseconds(kPauseMs);
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    // Nothing written for the pause: the program does something else now.
    SendNow();
    if (!held_.empty()) {
      lock.unlock();
      device_.AwaitWritable(kPauseMs);
      lock.lock();
    }
  }
}

void HeldOutput::SendForThisThread() {
  if (tl_written.empty()) return;
  std::vector<std::weak_ptr<HeldOutput>> written;
  written.swap(tl_written);
  for (const std::weak_ptr<HeldOutput>& w : written) {
    const std::shared_ptr<HeldOutput> held = w.lock();
    if (!held) continue;
    if (held.get() == tl_inside) {
      tl_written.push_back(w);  // the line this thread is inside sends what its own waits need
      continue;
    }
    // Inside another line, a line that some other thread is using is left
    // to it: two lines never wait for each other.
    std::unique_lock lock(held->mutex_, std::defer_lock);
    if (tl_inside == nullptr) {
      lock.lock();
    } else if (!lock.try_lock()) {
      tl_written.push_back(w);
      continue;
    }
    const HeldOutput* outer = tl_inside;
    tl_inside = held.get();
    ++held->depth_;
    held->SendHeld();
    --held->depth_;
    tl_inside = outer;
  }
}

}  // namespace tovek::serial_detail
