// Parallel port registers: the process-wide state of the two ports, each
// served by a device attached in-process or by the platform's backend
// (parallel_backend.h).
#include "platform/parallel/parallel_port.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/parallel/parallel_backend.h"

namespace tovek {
namespace {

using parallel_detail::kFloatingBus;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

struct Port {
  ParallelDevice* attached = nullptr;
  std::unique_ptr<parallel_detail::Backend> backend;
  std::optional<Error> failure;  // the backend could not be had; retried by ParallelPortAvailable
};

struct State {
  // Recursive: a device may itself touch the registers of the other port.
  std::recursive_mutex mutex;
  Port ports[3];  // index 1 and 2
  std::optional<Error> lastError;
};

std::string PortName(int lpt) { return "LPT" + std::to_string(lpt); }

State& Shared() {
  static State* state = new State;  // never destroyed: usable from any static destructor
  return *state;
}

// Opens the backend of a port if not yet open. Called with the lock held.
bool OpenBackend(State& s, int lpt) {
  Port& port = s.ports[lpt];
  if (port.backend) return true;
  if (port.failure) return false;
  Result<std::unique_ptr<parallel_detail::Backend>> opened = parallel_detail::OpenBackend(lpt);
  if (opened) {
    port.backend = std::move(*opened);
    return true;
  }
  port.failure = opened.error().Within(PortName(lpt));
  s.lastError = port.failure;
  // Said once per failed open: reads of an absent port look like an idle
  // printer, so without this line the cause would go unseen.
  std::fprintf(stderr, "tovek_parallel: %s\n", port.failure->Text().c_str());
  return false;
}

// The device that serves a port, or nullptr with the error recorded.
ParallelDevice* DeviceFor(State& s, int lpt) {
  Port& port = s.ports[lpt];
  if (port.attached) return port.attached;
  if (!OpenBackend(s, lpt)) {
    s.lastError = port.failure;
    return nullptr;
  }
  return port.backend.get();
}

void NoteAccessError(State& s, int lpt) {
  Port& port = s.ports[lpt];
  if (port.backend && !port.attached) {
    if (std::optional<Error> error = port.backend->TakeError()) s.lastError = error->Within(PortName(lpt));
  }
}

// Splits a register address into port and register; false for no port.
bool Decode(uint16_t address, int* lpt, ParallelRegister* reg) {
  for (int n : {1, 2}) {
    uint16_t base = n == 1 ? kLpt1Base : kLpt2Base;
    if (address >= base && address <= base + 2) {
      *lpt = n;
      *reg = static_cast<ParallelRegister>(address - base);
      return true;
    }
  }
  return false;
}

Error NoPort(const char* op, uint16_t address) {
  return Error{
      {}, std::string(op) + "(" + Hex(address, 4) + ")", "not a register of LPT1 (0x378-0x37A) or LPT2 (0x278-0x27A)"};
}

}  // namespace

void AttachParallelDevice(int lpt, ParallelDevice* device) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  if (lpt != 1 && lpt != 2) {
    s.lastError = Error{{}, "AttachParallelDevice", PortName(lpt) + " is no port (1 or 2)"};
    return;
  }
  s.ports[lpt].attached = device;
}

Status ParallelPortAvailable(int lpt) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  if (lpt != 1 && lpt != 2) return Error{PortName(lpt), {}, "no such port (1 or 2)"};
  Port& port = s.ports[lpt];
  if (port.attached) return {};
  port.failure.reset();  // an explicit request tries again
  if (OpenBackend(s, lpt)) return {};
  return *port.failure;
}

std::optional<Error> ParallelLastError() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  return s.lastError;
}

void ParallelShutdown() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  for (Port& port : s.ports) {
    port.backend.reset();
    port.failure.reset();
  }
  s.lastError.reset();
}

}  // namespace tovek

uint16_t Inp32(uint16_t address) {
  using namespace tovek;
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int lpt = 0;
  ParallelRegister reg = kDataRegister;
  if (!Decode(address, &lpt, &reg)) {
    s.lastError = NoPort("Inp32", address);
    return kFloatingBus;
  }
  ParallelDevice* device = DeviceFor(s, lpt);
  if (!device) return kFloatingBus;
  uint8_t value = device->ReadRegister(reg);
  NoteAccessError(s, lpt);
  return value;
}

void Out32(uint16_t address, uint16_t value) {
  using namespace tovek;
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int lpt = 0;
  ParallelRegister reg = kDataRegister;
  if (!Decode(address, &lpt, &reg)) {
    s.lastError = NoPort("Out32", address);
    return;
  }
  ParallelDevice* device = DeviceFor(s, lpt);
  if (!device) return;
  device->WriteRegister(reg, static_cast<uint8_t>(value & 0xFF));
  NoteAccessError(s, lpt);
}
