// The Windows build's printer (the stand-in port I/O library of its suites)
// has no control socket: its configuration is all it is told.
#include "simulator/control.h"

namespace tovek::vprinter {

ControlServer::ControlServer(PrinterEngine& engine, ParallelPrinter* parallel) : engine_(engine), parallel_(parallel) {}

ControlServer::~ControlServer() { Stop(); }

Status ControlServer::Start(const std::string& socketPath) {
  return Error{"control socket " + socketPath, {}, "the Windows build serves no control socket"};
}

void ControlServer::Stop() {}

Result<std::string> SendControlCommand(const std::string& socketPath, const std::string&) {
  return Error{"control socket " + socketPath, {}, "the Windows build serves no control socket"};
}

}  // namespace tovek::vprinter
