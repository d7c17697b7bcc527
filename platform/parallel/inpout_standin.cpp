// A stand-in for the port I/O library inpout32.dll, for the Windows build's
// tests: its Inp32 / Out32 serve the registers of LPT1 and LPT2 from a
// parallel device library's devices (TovekCreateParallelDevice, configured by
// TOVEK_PARPORT_CONFIG), linked into the stand-in. Other addresses read 0xFF.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/parallel/parallel_port.h"

namespace {

tovek::ParallelDevice* DeviceAt(short address, tovek::ParallelRegister* reg) {
  static std::once_flag once;
  static tovek::ParallelDevice* devices[3] = {};
  std::call_once(once, [] {
    const char* config = std::getenv("TOVEK_PARPORT_CONFIG");
    for (int lpt : {1, 2}) devices[lpt] = TovekCreateParallelDevice(lpt, config ? config : "");
  });
  const auto a = static_cast<uint16_t>(address);
  for (int lpt : {1, 2}) {
    const uint16_t base = lpt == 1 ? tovek::kLpt1Base : tovek::kLpt2Base;
    if (a >= base && a <= base + 2) {
      *reg = static_cast<tovek::ParallelRegister>(a - base);
      return devices[lpt];
    }
  }
  return nullptr;
}

}  // namespace

extern "C" short __stdcall Inp32(short address) {
  tovek::ParallelRegister reg;
  tovek::ParallelDevice* device = DeviceAt(address, &reg);
  return device ? device->ReadRegister(reg) : 0xFF;
}

extern "C" void __stdcall Out32(short address, short value) {
  tovek::ParallelRegister reg;
  if (tovek::ParallelDevice* device = DeviceAt(address, &reg)) device->WriteRegister(reg, static_cast<uint8_t>(value));
}
