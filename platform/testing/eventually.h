// A bounded real-time wait for tests that watch another thread or process:
// looks every millisecond until the condition holds. Header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace tovek::test {

// True once condition() holds; false when ms of real time passed first.
template <typename F>
bool Eventually(F condition, uint32_t ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tovek::test
