// The Windows build's printer (the stand-in port I/O library of its suites)
// has no control socket: its configuration is all it is told.
#include "simulator/control.h"

namespace tovek::vprinter {

ControlServer::ControlServer(PrinterEngine& engine, ParallelPrinter* parallel) : engine_(engine), parallel_(parallel) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& socketPath, std::string* error) {
  if (error) *error = "control socket " + socketPath + ": the Windows build serves no control socket";
  return false;
}

void ControlServer::Stop() {}

bool SendControlCommand(const std::string& socketPath, const std::string&, std::string*, std::string* error) {
  if (error) *error = "control socket " + socketPath + ": the Windows build serves no control socket";
  return false;
}

}  // namespace tovek::vprinter
