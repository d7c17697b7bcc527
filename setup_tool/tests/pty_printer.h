// A scripted printer on the master side of a real pseudo-terminal, for the job
// tests that need exact control over the answers (silence, a wrong byte at one
// step). The slave side is mapped to a COM port through TOVEK_COM<n>.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

class PtyPrinter {
 public:
  // Answer policy: given the index of a received byte (0 based) and the byte,
  // the bytes to answer with (empty: none).
  using Policy = std::function<std::vector<uint8_t>(size_t index, uint8_t byte)>;

  explicit PtyPrinter(int comPort) : comPort_(comPort) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    slavePath_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    setenv(("TOVEK_COM" + std::to_string(comPort_)).c_str(), slavePath_.c_str(), 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    unsetenv(("TOVEK_COM" + std::to_string(comPort_)).c_str());
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  bool Ok() const { return master_ >= 0 && !slavePath_.empty(); }
  const std::string& SlavePath() const { return slavePath_; }

  void SetPolicy(Policy policy) {
    std::lock_guard lock(mutex_);
    policy_ = std::move(policy);
  }
  // Answers 0xAA after the bytes at the given indexes.
  void AckAfter(std::vector<size_t> indexes, uint8_t answer = 0xAA) {
    SetPolicy([indexes, answer](size_t i, uint8_t) {
      for (size_t n : indexes)
        if (n == i) return std::vector<uint8_t>{answer};
      return std::vector<uint8_t>{};
    });
  }

  // Answers leave this long after the byte that caused them, while further
  // bytes are still taken in: a host that does not wait for an answer sends
  // its next byte before the answer has left.
  void SetAnswerDelay(std::chrono::microseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
  }

  // A printer that stops taking bytes in (its side of the line fills up).
  void SetReading(bool reading) {
    reading_ = reading;
    // Lets a read in progress end before the caller goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // While not reading (SetReading(false)): takes up to max waiting bytes in
  // on the caller's thread, as a slow line would pass them on.
  size_t TakeUpTo(size_t max) {
    std::vector<uint8_t> chunk(max);
    const ssize_t n = read(master_, chunk.data(), chunk.size());
    if (n <= 0) return 0;
    std::lock_guard lock(mutex_);
    for (ssize_t k = 0; k < n; ++k) {
      received_.push_back(chunk[k]);
      answersBefore_.push_back(answered_);
    }
    return static_cast<size_t>(n);
  }

  std::vector<uint8_t> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t ReceivedCount() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  // For each received byte: how many answer bytes had been written before it arrived.
  std::vector<size_t> AnswersBefore() {
    std::lock_guard lock(mutex_);
    return answersBefore_;
  }
  // Waits (real time, bounded) until at least n bytes have arrived.
  bool WaitForCount(size_t n, int timeoutMs = 3000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
  }
  // Writes bytes to the host at once.
  void Send(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty() && write(master_, bytes.data(), bytes.size()) < 0) return;
  }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> buffer(8192);
    std::vector<std::pair<Clock::time_point, std::vector<uint8_t>>> pending;
    while (!stop_) {
      // Answers whose time has come.
      for (auto it = pending.begin(); it != pending.end() && it->first <= Clock::now();) {
        Send(it->second);
        {
          std::lock_guard lock(mutex_);
          answered_ += it->second.size();
        }
        it = pending.erase(it);
      }
      if (!reading_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, pending.empty() ? 5 : 0) <= 0) {
        if (!pending.empty()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        continue;
      }
      const ssize_t n = read(master_, buffer.data(), buffer.size());
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      std::vector<uint8_t> answer;
      Clock::time_point due;
      {
        std::lock_guard lock(mutex_);
        due = Clock::now() + delay_;
        for (ssize_t k = 0; k < n; ++k) {
          const size_t index = received_.size();
          received_.push_back(buffer[k]);
          answersBefore_.push_back(answered_);
          if (policy_) {
            auto a = policy_(index, buffer[k]);
            answer.insert(answer.end(), a.begin(), a.end());
          }
        }
      }
      cv_.notify_all();
      if (!answer.empty()) pending.emplace_back(due, std::move(answer));
    }
  }

  int comPort_;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{true};
  std::mutex mutex_;
  std::condition_variable cv_;
  Policy policy_;
  std::vector<uint8_t> received_;
  std::vector<size_t> answersBefore_;
  size_t answered_ = 0;
  std::chrono::microseconds delay_{0};
};

}  // namespace kestrova::test
