/*
 * Sends bytes and status requests to the port that the shared PortName selects, comparing the name
 * anew on each call, so a changed name redirects the very next byte.
 */
#include "service_object/port/port_state.h"

#include "escpos/commands.h"

namespace tovek::so {

ProcessPortState& SharedPorts() {
  // Constructed at the first call, and only once even when threads race there.
  static ProcessPortState state;
  return state;
}

Delivery PortWrite(BYTE byte) {
  ProcessPortState& s = SharedPorts();
  const auto parallel = [&](Lpt port) {
    return s.parallelPort.WriteBytes(port, &byte, 1) ? Delivery::Delivered : Delivery::TimedOut;
  };
  if (s.PortName == "LPT1") return parallel(Lpt::Lpt1);
  if (s.PortName == "LPT2") return parallel(Lpt::Lpt2);
  if (!s.serialPort.IsOpen()) return s.serialPort.OpenFailed() ? Delivery::NoPort : Delivery::Delivered;
  return s.serialPort.WriteBytes(&byte, 1) == 1 ? Delivery::Delivered : Delivery::TimedOut;
}

// Asks the serial port even when PortName selects LPT1; a closed one holds nothing back and counts
// as Delivered.
Delivery EndOfOutput() { return SharedPorts().serialPort.HandOver() ? Delivery::Delivered : Delivery::TimedOut; }

StatusAnswer PortReadStatus() {
  ProcessPortState& s = SharedPorts();
  if (s.PortName == "LPT1") return s.parallelPort.ReadStatus(Lpt::Lpt1);
  if (s.PortName == "LPT2") return s.parallelPort.ReadStatus(Lpt::Lpt2);
  return {escpos::kStatusOffline, true};
}

}  // namespace tovek::so
