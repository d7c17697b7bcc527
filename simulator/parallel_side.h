// The virtual printer's parallel side: the printer end of a parallel port as
// the host sees it through the data, status and control registers.
//
// Forward: the host puts a byte on the data lines, waits until BUSY is off
// (status bit 7 set) and pulses strobe (control bit 0); the byte goes to the
// protocol engine. Reverse: an IEEE 1284 nibble-mode transfer started by a
// strobe while auto-feed (control bit 1) is set; each rise of control bit 1
// presents the next nibble on status bits 3, 4, 5 and 7 (inverted), and after
// each byte status bit 3 is 0 while another byte follows. Setting select-in
// (control bit 3) ends the transfer with the ACK (status bit 6) handshake.
// A font data image comes over this link from its last byte to its first; the
// engine is told so and stores it in image order. BUSY stays on while the
// printer programs an image (the host over this link learns from it that the
// printer runs again).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/parallel/parallel_port.h"
#include "simulator/printer_engine.h"

namespace tovek::vprinter {

class ParallelPrinter : public ParallelDevice {
 public:
  explicit ParallelPrinter(PrinterEngine& engine);

  uint8_t ReadRegister(ParallelRegister reg) override;
  void WriteRegister(ParallelRegister reg, uint8_t value) override;

  // Switched off: BUSY and ACK stay low and nothing is ever answered.
  void SetSwitchedOff(bool off);
  // The bytes a reverse transfer sends. Nothing: the engine's answers (the
  // status byte after DLE EOT 1). An empty run: no byte at all.
  void SetStatusRun(std::optional<std::vector<uint8_t>> run);
  // Status reads that show BUSY after each strobed byte.
  void SetBusyReads(int reads);

  uint64_t BytesReceived();
  uint64_t ReverseTransfers();

 private:
  enum class Phase { Forward, Reverse, Ending };
  uint8_t StatusLocked();

  std::mutex mutex_;
  PrinterEngine& engine_;
  bool off_ = false;
  std::optional<std::vector<uint8_t>> run_;
  int busyReads_ = 0;
  int busyLeft_ = 0;
  uint8_t data_ = 0;
  uint8_t control_ = 0x0C;
  Phase phase_ = Phase::Forward;
  std::vector<uint8_t> sending_;
  size_t index_ = 0;
  bool highNibbleNext_ = false;
  uint8_t presented_ = 0;
  bool ack_ = true;
  uint64_t bytes_ = 0;
  uint64_t transfers_ = 0;
};

}  // namespace tovek::vprinter
