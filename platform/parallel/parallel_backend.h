// The backend of a parallel port: what serves its registers when no device
// is attached in-process (parallel_backends_posix.cpp on Linux,
// parallel_backends_win.cpp on Windows).
#pragma once

#include <memory>
#include <optional>

#include "platform/base/error.h"

#include "platform/parallel/parallel_port.h"

namespace tovek::parallel_detail {

// What a read of an absent port gives.
inline constexpr uint8_t kFloatingBus = 0xFF;

class Backend : public ParallelDevice {
 public:
  // Why the last register access failed, once; nothing when none did.
  virtual std::optional<Error> TakeError() { return std::nullopt; }
};

// The platform's backend for port lpt (1 or 2), or why it cannot be had
// (naming what it tried to open, not the port).
Result<std::unique_ptr<Backend>> OpenBackend(int lpt);

}  // namespace tovek::parallel_detail
