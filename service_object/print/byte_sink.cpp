#include "service_object/print/byte_sink.h"

#include "service_object/port/port_state.h"

namespace tovek::so {

bool PortSink::Write(BYTE byte) {
  const Delivery delivery = PortWrite(byte);
  delivery_ = Worse(delivery_, delivery);
  return delivery == Delivery::Delivered;
}

void PortSink::EndOfOutput() { delivery_ = Worse(delivery_, tovek::so::EndOfOutput()); }

BYTE PortSink::ReadParallelStatus() {
  const StatusAnswer answer = PortReadStatus();
  if (!answer.delivered) delivery_ = Worse(delivery_, Delivery::TimedOut);
  return answer.status;
}

void PortSink::CloseSerialPort() { SharedPorts().serialPort.ClosePort(); }

void PortSink::OpenSerialPort() {
  ProcessPortState& ports = SharedPorts();
  ports.serialPort.OpenPort(ports.ComPortNumber, ports.ComBaudRate);
}

}  // namespace tovek::so
