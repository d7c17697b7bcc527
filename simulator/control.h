// The virtual printer's control interface: a small line protocol, one command
// a line, spoken over a Unix socket (`vprinter ctl SOCKET "status 0x1E"`) and
// callable in-process.
//
//   status BYTE | id BYTE | wrong-key-answer BYTE | key TEXT
//   drawer open|close | drawer-close-ms MS
//   silent on|off | malfunction on|off | programming-ms MS
//   fault silent-after N | fault wrong-at N [BYTE] | fault delay MS
//   fault drop-after N | fault programming-forever on|off | fault clear
//   parallel off|on | parallel run BYTE... | parallel run none | parallel run engine
//   dump | log [N] | save | render | help
//
// BYTE and numbers are decimal or 0x-prefixed hexadecimal. Replies are "ok",
// "error: ..." or the requested text.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "simulator/parallel_side.h"
#include "simulator/printer_engine.h"

namespace tovek::vprinter {

// Reads a number as the control protocol, the program's options and the
// parallel plugin's configuration write it: decimal, or hexadecimal after 0x
// (a leading 0 is no octal prefix). False for anything else or outside
// [min, max].
bool ParseNumberText(const std::string& text, long long min, long long max, long long* out);
bool ParseByteText(const std::string& text, uint8_t* out);

// The longest command line the control socket takes.
inline constexpr size_t kMaxControlLine = 4096;

// Runs one control command (a row of the table in control.cpp). parallel may
// be null (the serial printer only).
std::string RunControlCommand(PrinterEngine& engine, ParallelPrinter* parallel, const std::string& line);
// The help text: every command's usage and what it does.
const std::string& ControlHelp();

// Serves the control protocol on a Unix socket: one command per connection,
// the reply, then the connection is closed.
class ControlServer {
 public:
  ControlServer(PrinterEngine& engine, ParallelPrinter* parallel);
  ~ControlServer();
  // Listens on the socket; a failure says why.
  Status Start(const std::string& socketPath);
  void Stop();

 private:
  void Run();
  PrinterEngine& engine_;
  ParallelPrinter* parallel_;
  std::string path_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Sends one command to a control socket: the reply, or the failure when the
// printer cannot be reached or does not answer.
Result<std::string> SendControlCommand(const std::string& socketPath, const std::string& command);

}  // namespace tovek::vprinter
