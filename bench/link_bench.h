// Pieces for the benchmarks of links to the virtual printer: a printer paced
// at a UART's rate on a pseudo-terminal in this process, the bare loop of
// one-byte writes that byte-by-byte sending is held against, line times and
// the clocks to measure with.
//
//   tovek::bench::PacedPrinter printer(115200);
//   printer.MapComPort(1);                       // COM1 for this process and the programs it starts
//   const auto bare = tovek::bench::BareWriteLoop(printer, {115200}, 10000);
//   ... send N bytes the way under test, from MonotonicMicros() t0 ...
//   printer.WaitForBytes(before + N);
//   double deliveredMs = (printer.LastByteMicros() - t0) / 1000.0;   // the printer's own record
//   Print({"...", deliveredMs, LineTimeMs(N, 115200), "ms", 1.10});
//
// Delivery is measured at the printer's side: on a pseudo-terminal the sender
// cannot see what the printer has not taken yet (the line's output count
// reads 0), so the sender's own end time says little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/serial_line.h"
#include "simulator/fixture/capture.h"
#include "simulator/printer_engine.h"

namespace tovek::vprinter {
class SerialPrinter;
}

namespace tovek::bench {

// Microseconds of the monotonic clock (std::chrono::steady_clock), the clock
// of the printer's own record.
int64_t MonotonicMicros();
// CPU time (user and system) of the calling thread, in microseconds.
double ThreadCpuMicros();
// The line time of `bytes` at `baud`, with `bitsPerByte` bits on the line for
// each (10 for 8 data bits, no parity, 1 stop bit), in milliseconds.
double LineTimeMs(size_t bytes, uint32_t baud, unsigned bitsPerByte = 10);

// A virtual printer on a fresh pseudo-terminal, its reading thread in this
// process, taking bytes no faster than a UART at `baud` (0: as they come). Its
// state and capture go to a temporary folder, removed at the end. With `tcp`
// it listens on 127.0.0.1 (any free port) instead, as a network printer; its
// device path is then tcp://127.0.0.1:PORT.
class PacedPrinter {
 public:
  explicit PacedPrinter(uint32_t baud, vprinter::PrinterSettings settings = {}, bool tcp = false);
  ~PacedPrinter();
  PacedPrinter(const PacedPrinter&) = delete;
  PacedPrinter& operator=(const PacedPrinter&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  uint32_t Baud() const { return baud_; }
  const std::string& DevicePath() const;
  // Points COM<port> at the printer (TOVEK_COM<port>) for this process and
  // the programs it starts, until the printer goes.
  void MapComPort(int port);

  // Bytes the printer has taken so far.
  size_t Received();
  // Reads of its line that took bytes (over TCP: at most the segments that came).
  uint64_t Reads() const;
  // Waits (real time) until the printer has taken `count` bytes in all; a
  // wait of the calling thread (tovek::BeforeWait).
  bool WaitForBytes(size_t count, uint32_t timeoutMs = 120000);
  // When the printer took its last byte, by its own record (MonotonicMicros);
  // -1 before the first.
  int64_t LastByteMicros() const;
  // Waits until the printer has taken `count` bytes in all; returns when it
  // took the last of them (MonotonicMicros), -1 when it did not in time.
  int64_t TakenAt(size_t count, uint32_t timeoutMs = 120000);
  // The bytes the printer took from the n-th on.
  std::vector<uint8_t> TakenFrom(size_t n);
  vprinter::PrinterEngine& Engine() { return *engine_; }

 private:
  uint32_t baud_;
  std::string folder_;
  std::string error_;
  test::Capture capture_;  // every byte, in capture.bin of the folder
  std::unique_ptr<vprinter::PrinterEngine> engine_;
  std::unique_ptr<vprinter::SerialPrinter> serial_;
  std::string envName_;
  std::optional<std::string> savedEnv_;
};

struct WriteLoopCost {
  size_t bytes = 0;
  double cpuUsPerByte = 0;  // of the writing thread
  double deliveredMs = 0;   // from the first write until the printer took the last byte
};

// The cheapest way to send bytes one at a time: the device opened raw and
// blocking at `settings` ("115200,n,8,1"), one write(2) a byte. Waits until
// the printer has taken them all.
WriteLoopCost BareWriteLoop(PacedPrinter& printer, const tovek::LineSettings& settings, size_t bytes);

}  // namespace tovek::bench
