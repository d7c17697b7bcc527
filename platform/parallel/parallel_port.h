// Parallel port registers: Inp32 / Out32 on the register sets of LPT1
// (0x378 data, 0x379 status, 0x37A control) and LPT2 (0x278..0x27A).
//
// Backends, chosen by the environment variable TOVEK_PARPORT:
//   "ppdev"   (default) Linux ppdev: /dev/parport0 for LPT1, /dev/parport1 for
//             LPT2 (override with TOVEK_PARPORT_LPT1 / TOVEK_PARPORT_LPT2);
//   "direct"  ioperm + inb/outb (root only);
//   "plugin"  a device loaded from the shared library TOVEK_PARPORT_PLUGIN,
//             which exports TovekCreateParallelDevice (see below); the virtual
//             printer ships one.
// A device attached in-process with AttachParallelDevice takes precedence over
// every backend for its port (tests use this).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/error.h"

// Reads a register; the low byte counts. A register of no port, or a port whose
// backend cannot be had, reads 0xFF and tovek::ParallelLastError() says why.
uint16_t Inp32(uint16_t address);
// Writes the low byte of value to a register.
void Out32(uint16_t address, uint16_t value);

namespace tovek {

constexpr uint16_t kLpt1Base = 0x378;
constexpr uint16_t kLpt2Base = 0x278;
enum ParallelRegister : int { kDataRegister = 0, kStatusRegister = 1, kControlRegister = 2 };

// The printer's side of the three registers, as seen by the host.
class ParallelDevice {
 public:
  virtual ~ParallelDevice() = default;
  virtual uint8_t ReadRegister(ParallelRegister reg) = 0;
  virtual void WriteRegister(ParallelRegister reg, uint8_t value) = 0;
};

// lpt is 1 or 2. The caller keeps ownership; nullptr detaches.
void AttachParallelDevice(int lpt, ParallelDevice* device);

// Opens the backend for a port ahead of use. Fails, naming the port and what
// it tried, when the port cannot be had (no /dev/parport0, no permission, not
// root, ...): "LPT1: /dev/parport0: No such file or directory (...)".
Status ParallelPortAvailable(int lpt);

// Why the last register access that failed failed, as above; nothing when
// none failed. Inp32 and Out32 return no code: this is their detail.
std::optional<Error> ParallelLastError();

// Releases every backend (closes ppdev handles, unloads a plugin).
void ParallelShutdown();

}  // namespace tovek

// Exported by a parallel device plugin. lpt is 1 or 2; config is the text of
// TOVEK_PARPORT_CONFIG (empty when unset). Returns nullptr when it cannot serve.
extern "C" tovek::ParallelDevice* TovekCreateParallelDevice(int lpt, const char* config);
