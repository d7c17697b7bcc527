// The virtual printer's serial side: a pseudo-terminal whose slave is the
// printer's serial port as programs see it, or a TCP listener as on a network
// printer's raw port. A thread reads the line (the pty master, or the socket
// of the one connected client), feeds the protocol engine and writes its
// answers back.
//
// Over TCP one client is served at a time: a second connection waits in the
// listen queue (its bytes wait too) until the first closes, then it is
// accepted and served. The close of a connection is the close of the port.
#pragma once

#include <sys/types.h>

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

  // Opens the pseudo-terminal and starts the reading thread.
  bool Start(std::string* error);
  // Stops the thread, receives what is still queued on the line, and closes
  // the pseudo-terminal (removes the link).
  void Stop();

  // The slave device path that programs open (/dev/pts/N), or over TCP the
  // address they connect to (tcp://127.0.0.1:PORT).
  const std::string& DevicePath() const { return devicePath_; }
  bool Tcp() const { return !options_.tcpListen.empty(); }
  // Clients accepted so far (TCP).
  uint64_t Connections() const { return connections_; }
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
  // While held: takes up to max waiting bytes now, on the caller's thread
  // (a slow printer in steps a test chooses). Returns how many.
  size_t TakeHeld(size_t max);
  // True from when the reading thread sees bytes on the line until it has
  // taken them all (on a paced line: while a run of bytes is under way).
  bool Receiving() const { return receiving_; }
  // When the printer took its last bytes from the line (LineMicros); on a
  // paced line when the last of them was complete on it.
  uint64_t LastTakenUs() const { return lastTakenUs_; }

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
  void Run();
  void TakeRemainingInput();
  void CloseMaster();
  bool StartTcp(std::string* error);
  bool HungUpLocked() const;
  // Accepts a waiting client (TCP, no client connected).
  void AcceptClient();
  // Closes the client's connection once its close is taken (TCP).
  void CloseClient();
  ssize_t WriteLine(const uint8_t* bytes, size_t n);

  PrinterEngine& engine_;
  Options options_;
  mutable std::mutex masterMutex_;  // held while master_ is closed, and by PortOpen
  int master_ = -1;  // the printer's end of the line: the pty master, or the connected client's socket
  int listen_ = -1;  // TCP: the listening socket
  int filler_ = -1;  // TCP, Accept::Never: the connection that keeps the listen queue full
  int wake_[2] = {-1, -1};
  int arrivals_ = -1;  // epoll of the master, edge-triggered: wakes a hung-up line's wait on bytes
  std::string devicePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> rounds_{0};
  std::atomic<bool> portOpen_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<bool> held_{false};
  std::atomic<uint64_t> lastTakenUs_{0};
  std::atomic<bool> receiving_{false};
  std::atomic<uint64_t> connections_{0};
  bool closedSeen_ = true;  // the reading thread has reset the parser for the last close  // changed under masterMutex_, which every read holds
};

}  // namespace tovek::vprinter
