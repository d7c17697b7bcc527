// A side of the virtual printer's serial line under the intake that
// SerialPrinter runs: a pseudo-terminal whose slave programs open
// (pty_front_end.cpp), or a TCP listener that serves one client at a time as
// a network printer's raw port (tcp_front_end.cpp). The front end owns the
// printer's end of the line and knows how its side opens, shows a closed port
// and closes; the intake reads, paces, feeds the engine and answers the same
// way on both. The intake's line lock is held around the calls that look at
// or change the line, but for the answers its own thread writes: only that
// thread closes the line while it runs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "simulator/serial_side.h"

struct termios;

namespace tovek::vprinter {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Opens the side; DevicePath names it from then on.
  virtual Status Open() = 0;
  virtual const std::string& DevicePath() const = 0;
  // Closes the line and all the side holds (the link, the listener).
  virtual void Close() = 0;

  // The printer's end of the line (the pty master, the client's socket);
  // -1 without one.
  virtual int LineFd() const = 0;
  // The line is closed for good: the intake only waits for its stop.
  virtual bool Gone() const = 0;
  // Nobody has the port open (over TCP: no client, or it has closed), as
  // the line stands now.
  virtual bool HungUp() const = 0;
  virtual ssize_t Write(const uint8_t* bytes, size_t n) = 0;

  // A descriptor the intake also waits on, with the port closed and the line
  // idle (hungUp, idle) or at any time: readable when something arrives that
  // the line itself cannot show. -1 for none.
  virtual int ArrivalFd(bool hungUp, bool idle) = 0;
  // The arrival descriptor is readable when the port opens, so a closed port
  // need not be looked at often.
  virtual bool ArrivalOpensThePort() const = 0;
  // The arrival descriptor was readable; true when a new line is there (a
  // client accepted), whose close the intake is still to take.
  virtual bool Arrived() = 0;
  // The intake has taken the close of the port (over TCP the connection is
  // closed: the next client's turn).
  virtual void CloseTaken() = 0;
  // Answers due while the port is closed are lost, as on a real line, where
  // the side would keep them for the next program that opens the port.
  virtual bool LosesAnswersWhileClosed() const = 0;

  // A program's line waits to be taken up: over TCP a connection in the
  // listen queue while no client is served (or the one served has closed),
  // with whatever bytes it brought. The intake accepts it in its own time.
  virtual bool ClientWaiting() const { return false; }
  virtual uint64_t Connections() const { return 0; }
  virtual bool LineSettings(::termios*) const { return false; }
  virtual bool SetLineSettings(const ::termios&) { return false; }
  virtual size_t Unacknowledged() const { return 0; }
};

// linkPath non-empty: a symbolic link to the device, removed at the close
// while it still leads there.
std::unique_ptr<FrontEnd> MakePtyFrontEnd(std::string linkPath);
// address "HOST:PORT" ("[::1]:PORT" for IPv6; port 0: any free port).
std::unique_ptr<FrontEnd> MakeTcpFrontEnd(std::string address, SerialPrinter::Options::Accept accept);

}  // namespace tovek::vprinter
