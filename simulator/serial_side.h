// The virtual printer's serial side: a pseudo-terminal whose slave is the
// printer's serial port as programs see it, or a TCP listener as on a network
// printer's raw port. Each is a front end (front_end.h) that owns its end of
// the line; SerialPrinter is the intake over either: a thread reads the line
// (the pty master, or the socket of the one connected client) at its rate,
// feeds the protocol engine and writes its answers back.
//
// Over TCP one client is served at a time: a second connection waits in the
// listen queue (its bytes wait too) until the first closes, then it is
// accepted and served. The close of a connection is the close of the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "simulator/line_pacer.h"
#include "simulator/printer_engine.h"

struct termios;

namespace tovek::vprinter {

class FrontEnd;

class SerialPrinter {
 public:
  struct Options {
    uint32_t baud = 0;             // > 0: take in and answer bytes at this line rate (8N1)
    std::string linkPath;          // non-empty: a symbolic link to the device
    uint32_t unaskedDelayMs = 100;  // real time from port open to an unasked answer
    // Non-empty: listen on TCP at "HOST:PORT" ("[::1]:PORT" for IPv6; port 0:
    // any free port) instead of opening a pseudo-terminal.
    std::string tcpListen;
    enum class Accept {
      Serve,   // accept one client at a time
      Never,   // listen with a full queue: a connection attempt never completes
      Refuse,  // hold the port without listening: connections are refused
    };
    Accept tcpAccept = Accept::Serve;
  };
  SerialPrinter(PrinterEngine& engine, Options options);
  ~SerialPrinter();
  SerialPrinter(const SerialPrinter&) = delete;
  SerialPrinter& operator=(const SerialPrinter&) = delete;

  // Opens the pseudo-terminal (or the listener) and starts the reading thread.
  Status Start();
  // Stops the thread, receives what is still queued on the line, and closes
  // the pseudo-terminal (removes the link).
  void Stop();

  // The slave device path that programs open (/dev/pts/N), or over TCP the
  // address they connect to (tcp://127.0.0.1:PORT).
  const std::string& DevicePath() const;
  bool Tcp() const { return !options_.tcpListen.empty(); }
  // Clients accepted so far (TCP).
  uint64_t Connections() const;
  // True while a program has the port open (over TCP: a client is connected
  // and has not closed), as the line stands at the call (not as the reading
  // thread last saw it).
  bool PortOpen() const;
  // As the reading thread last saw the port: it reacts to an opening (the
  // unasked answer of a printer with broken firmware) only once it has seen
  // the port closed before, so a test that reopens waits for this to be false.
  bool PortOpenSeen() const { return portOpen_; }
  // True once the link-drop fault has closed the pseudo-terminal (over TCP:
  // the connection and the listener).
  bool LinkDropped() const { return dropped_; }

  // While held the printer takes no bytes from the line: they wait on its
  // side, as in front of a printer whose buffer is full, until the line is
  // full and writers wait. Once Hold(true) returns, no read is under way.
  void Hold(bool held);
  // Bytes written to the line that the printer has not taken yet. Only this
  // side can see them: a pseudo-terminal's output count reads 0 on the
  // program's side.
  size_t Unread() const;
  // Over TCP: a connection waits to be accepted (see FrontEnd::ClientWaiting).
  bool ClientWaiting() const;
  // While held: takes up to max waiting bytes now, on the caller's thread
  // (a slow printer in steps a test chooses). Returns how many.
  size_t TakeHeld(size_t max);
  // True from when the reading thread sees bytes on the line until it has
  // taken them all (on a paced line: while a run of bytes is under way).
  bool Receiving() const { return receiving_; }
  // When the printer took its last bytes from the line (LineMicros); on a
  // paced line when the last of them was complete on it.
  uint64_t LastTakenUs() const { return lastTakenUs_; }
  // Reads of the line that took bytes, so far. Over TCP the printer reads
  // what has arrived each time it looks, so this is at most the data
  // segments that came: what a sender's segment count is held against.
  uint64_t Reads() const { return reads_; }

  // The line settings as the program left them (the master reads and sets
  // the settings of the slave). False when the pseudo-terminal is closed, and
  // always over TCP, which has no line settings.
  bool LineSettings(::termios* settings) const;
  bool SetLineSettings(const ::termios& settings);
  // Bytes the printer sends on its own, outside the engine (a test's noise).
  bool SendRaw(std::span<const uint8_t> bytes);
  // Over TCP: bytes the printer sent that the client has not acknowledged
  // yet (0 once they wait at the client's side).
  size_t Unacknowledged() const;
  // Rounds of the reading thread so far: a round that began after a call has
  // taken and answered everything that had arrived before it. Wake() starts
  // the next round at once.
  uint64_t Rounds() const { return rounds_; }
  void Wake();

 private:
  // What the intake's thread carries from one round to the next.
  struct Intake;
  void Run();
  // One round: wait for the line, see the port open or close, take what the
  // line delivered, answer.
  void WaitForLine(Intake& intake);
  void SeeThePort(Intake& intake);
  void TakeInput(Intake& intake);
  void SendAnswers(Intake& intake);
  void TakeRemainingInput();
  void CloseLine();
  size_t UnreadLocked() const;

  PrinterEngine& engine_;
  Options options_;
  std::unique_ptr<FrontEnd> front_;
  mutable std::mutex lineMutex_;  // held around the front end's calls, and while the line is closed
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> rounds_{0};
  std::atomic<bool> portOpen_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<bool> held_{false};
  std::atomic<uint64_t> lastTakenUs_{0};
  std::atomic<uint64_t> reads_{0};
  std::atomic<bool> receiving_{false};
  // The reading thread has told the engine of the last close; changed under
  // lineMutex_, which every read holds.
  bool closedSeen_ = true;
};

}  // namespace tovek::vprinter
