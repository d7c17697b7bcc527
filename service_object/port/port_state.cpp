#include "service_object/port/port_state.h"

#include "escpos/commands.h"

namespace tovek::so {

ProcessPortState& SharedPorts() {
  static ProcessPortState state;
  return state;
}

void PortWrite(BYTE byte) {
  ProcessPortState& s = SharedPorts();
  if (s.PortName == "LPT1") {
    s.parallelPort.WriteBytes(Lpt::Lpt1, &byte, 1);
  } else if (s.PortName == "LPT2") {
    s.parallelPort.WriteBytes(Lpt::Lpt2, &byte, 1);
  } else {
    s.serialPort.WriteBytes(&byte, 1);
  }
}

uint64_t UndeliveredBytes() {
  const ProcessPortState& s = SharedPorts();
  return s.serialPort.Undelivered() + s.parallelPort.Undelivered();
}

void EndOfOutput() { SharedPorts().serialPort.HandOver(); }
uint64_t BytesWithoutPort() { return SharedPorts().serialPort.WrittenWithoutPort(); }

BYTE PortReadStatus() {
  ProcessPortState& s = SharedPorts();
  if (s.PortName == "LPT1") return s.parallelPort.ReadStatusByte(Lpt::Lpt1);
  if (s.PortName == "LPT2") return s.parallelPort.ReadStatusByte(Lpt::Lpt2);
  return escpos::kStatusOffline;
}

}  // namespace tovek::so
