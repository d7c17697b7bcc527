// The process-wide port state, shared by every service object of the process
// and by the drawer exports, and the two dispatchers on top of it.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "service_object/port/delivery.h"
#include "service_object/port/printer_parallel_port.h"
#include "service_object/port/serial_port.h"

namespace tovek::so {

struct ProcessPortState {
  // "LPT1" or "LPT2" print on the parallel port; any other text (a COM port
  // name, a bare number, empty) on the shared serial port. Exact, case-sensitive.
  std::string PortName;
  int ComPortNumber = 0;  // 1 to 4; 0 when none was configured
  int ComBaudRate = 0;
  std::string DeviceName;  // of the latest OpenService
  SerialPort serialPort;
  ParallelPort parallelPort;
};

// The one instance of the process (closed ports and empty texts at load).
ProcessPortState& SharedPorts();

// Sends one byte to the port that PortName selects and says what became of
// it: TimedOut when it could not be delivered within the port's bound (a
// serial byte that did not leave within 1000 ms, a parallel byte whose BUSY
// did not clear); NoPort when the shared serial port is closed because its
// last open failed (no such device, in use, refused, unreachable): the
// configured port cannot be had, so nothing reaches a printer. Any other byte
// the closed serial port drops is Delivered: a cut closes the port on purpose
// until the next PrintNormal, and what is written meanwhile is meant to be
// dropped; a ComPort that nothing opens, a Port that is only a name, no baud
// rate: no open was tried.
Delivery PortWrite(BYTE byte);
// The end of a method's output: the shared serial port hands over what its
// line holds back (a network line sends whole segments), within the bound
// of a byte. TimedOut when some of it could not go.
Delivery EndOfOutput();
// The parallel status of LPT1 or LPT2 as PortName selects; 0x1E, delivered,
// for any other PortName (no caller asks for one).
StatusAnswer PortReadStatus();

}  // namespace tovek::so
