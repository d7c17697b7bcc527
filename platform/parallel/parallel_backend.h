// The backend of a parallel port: what serves its registers when no device
// is attached in-process (parallel_backends_posix.cpp on Linux,
// parallel_backends_win.cpp on Windows).
#pragma once

#include <memory>
#include <string>

#include "platform/parallel/parallel_port.h"

namespace tovek::parallel_detail {

// What a read of an absent port gives.
inline constexpr uint8_t kFloatingBus = 0xFF;

class Backend : public ParallelDevice {
 public:
  // Why the last register access failed, once; empty when none did.
  virtual std::string TakeError() { return {}; }
};

// The platform's backend for port lpt (1 or 2), or nothing with the reason in *error.
std::unique_ptr<Backend> OpenBackend(int lpt, std::string* error);

}  // namespace tovek::parallel_detail
