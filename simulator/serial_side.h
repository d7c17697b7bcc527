// The virtual printer's serial side: a pseudo-terminal whose slave is the
// printer's serial port as programs see it. A thread reads the master, feeds
// the protocol engine and writes its answers back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "simulator/printer_engine.h"

namespace tovek::vprinter {

class SerialPrinter {
 public:
  struct Options {
    uint32_t baud = 0;             // > 0: consume bytes no faster than this line rate (8N1)
    std::string linkPath;          // non-empty: a symbolic link to the device
    uint32_t unaskedDelayMs = 100;  // real time from port open to an unasked answer
  };
  SerialPrinter(PrinterEngine& engine, Options options);
  ~SerialPrinter();
  SerialPrinter(const SerialPrinter&) = delete;
  SerialPrinter& operator=(const SerialPrinter&) = delete;

  // Opens the pseudo-terminal and starts the reading thread.
  bool Start(std::string* error);
  // Stops the thread and closes the pseudo-terminal (removes the link).
  void Stop();

  // The slave device path that programs open (/dev/pts/N).
  const std::string& DevicePath() const { return devicePath_; }
  // True while a program has the port open.
  bool PortOpen() const { return portOpen_; }
  // True once the link-drop fault has closed the pseudo-terminal.
  bool LinkDropped() const { return dropped_; }

 private:
  void Run();
  void CloseMaster();

  PrinterEngine& engine_;
  Options options_;
  int master_ = -1;
  int wake_[2] = {-1, -1};
  std::string devicePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> portOpen_{false};
  std::atomic<bool> dropped_{false};
};

}  // namespace tovek::vprinter
