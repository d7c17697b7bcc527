// The virtual printer's serial side: a pseudo-terminal whose slave is the
// printer's serial port as programs see it. A thread reads the master, feeds
// the protocol engine and writes its answers back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "simulator/line_pacer.h"
#include "simulator/printer_engine.h"

struct termios;

namespace tovek::vprinter {

class SerialPrinter {
 public:
  struct Options {
    uint32_t baud = 0;             // > 0: take in and answer bytes at this line rate (8N1)
    std::string linkPath;          // non-empty: a symbolic link to the device
    uint32_t unaskedDelayMs = 100;  // real time from port open to an unasked answer
  };
  SerialPrinter(PrinterEngine& engine, Options options);
  ~SerialPrinter();
  SerialPrinter(const SerialPrinter&) = delete;
  SerialPrinter& operator=(const SerialPrinter&) = delete;

  // Opens the pseudo-terminal and starts the reading thread.
  bool Start(std::string* error);
  // Stops the thread, receives what is still queued on the line, and closes
  // the pseudo-terminal (removes the link).
  void Stop();

  // The slave device path that programs open (/dev/pts/N).
  const std::string& DevicePath() const { return devicePath_; }
  // True while a program has the port open, as the line stands at the call
  // (not as the reading thread last saw it).
  bool PortOpen() const;
  // As the reading thread last saw the port: it reacts to an opening (the
  // unasked answer of a printer with broken firmware) only once it has seen
  // the port closed before, so a test that reopens waits for this to be false.
  bool PortOpenSeen() const { return portOpen_; }
  // True once the link-drop fault has closed the pseudo-terminal.
  bool LinkDropped() const { return dropped_; }

  // While held the printer takes no bytes from the line: they wait on its
  // side, as in front of a printer whose buffer is full, until the line is
  // full and writers wait. Once Hold(true) returns, no read is under way.
  void Hold(bool held);
  // Bytes written to the line that the printer has not taken yet. Only this
  // side can see them: a pseudo-terminal's output count reads 0 on the
  // program's side.
  size_t Unread() const;
  // While held: takes up to max waiting bytes now, on the caller's thread
  // (a slow printer in steps a test chooses). Returns how many.
  size_t TakeHeld(size_t max);
  // True from when the reading thread sees bytes on the line until it has
  // taken them all (on a paced line: while a run of bytes is under way).
  bool Receiving() const { return receiving_; }
  // When the printer took its last bytes from the line (LineMicros).
  uint64_t LastTakenUs() const { return lastTakenUs_; }

  // The line settings as the program left them (the master reads and sets
  // the settings of the slave). False when the pseudo-terminal is closed.
  bool LineSettings(::termios* settings) const;
  bool SetLineSettings(const ::termios& settings);
  // Bytes the printer sends on its own, outside the engine (a test's noise).
  bool SendRaw(std::span<const uint8_t> bytes);
  // Rounds of the reading thread so far: a round that began after a call has
  // taken and answered everything that had arrived before it. Wake() starts
  // the next round at once.
  uint64_t Rounds() const { return rounds_; }
  void Wake();

 private:
  void Run();
  void TakeRemainingInput();
  void CloseMaster();

  PrinterEngine& engine_;
  Options options_;
  mutable std::mutex masterMutex_;  // held while master_ is closed, and by PortOpen
  int master_ = -1;
  int wake_[2] = {-1, -1};
  std::string devicePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> rounds_{0};
  std::atomic<bool> portOpen_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<bool> held_{false};
  std::atomic<uint64_t> lastTakenUs_{0};
  std::atomic<bool> receiving_{false};
  bool closedSeen_ = true;  // the reading thread has reset the parser for the last close  // changed under masterMutex_, which every read holds
};

}  // namespace tovek::vprinter
