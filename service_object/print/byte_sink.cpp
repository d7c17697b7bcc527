#include "service_object/print/byte_sink.h"

#include "service_object/port/port_state.h"

namespace tovek::so {

void PortSink::Write(BYTE byte) { PortWrite(byte); }

void PortSink::CloseSerialPort() { SharedPorts().serialPort.ClosePort(); }

void PortSink::OpenSerialPort() {
  ProcessPortState& ports = SharedPorts();
  ports.serialPort.OpenPort(ports.ComPortNumber, ports.ComBaudRate);
}

}  // namespace tovek::so
