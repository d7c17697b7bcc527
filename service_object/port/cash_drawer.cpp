// The cash drawer exports of the service object module, for applications that
// call them directly (not through OPOS): `kick` pulses the drawer kick-out
// connector, `WaitDrawer` waits until an opened drawer is closed again,
// beeping while it stays open. Both use the process-wide port state that
// OpenService sets, so they print where the service object prints.
#include <cstring>

#include "escpos/commands.h"
#include "platform/com/exception_barrier.h"
#include "platform/com/inproc_server.h"
#include "platform/time/tick.h"
#include "service_object/port/port_state.h"

namespace tovek::so {
namespace {

constexpr BYTE kDrawerOpen = escpos::kStatusPin3Low;

// The serial answers WaitDrawer reads; it keeps its content between calls and
// between reads that find nothing.
BYTE g_drawerReply[4] = {0, 0, 0, 0};

bool IsParallel(const std::string& portName) { return portName == "LPT1" || portName == "LPT2"; }

// The serial status, read without waiting: the first byte of what has arrived
// since the last read (the buffer as it was when nothing has).
BYTE ReadSerialReply(ProcessPortState& ports) {
  ports.serialPort.ReadWaiting(g_drawerReply, sizeof g_drawerReply);
  return g_drawerReply[0];
}

int Kick(int portNumber, int baudRate) {
  ProcessPortState& ports = SharedPorts();
  if (!IsParallel(ports.PortName)) ports.serialPort.OpenPort(portNumber, baudRate);
  for (BYTE b : escpos::DrawerPulse(escpos::kDrawerPin2, 1)) PortWrite(b);  // 100 ms
  return ports.serialPort.ClosePort() ? 1 : 0;
}

int WaitForDrawer(int delayMs, int beepFrequency, int beepDuration, int pauseMs) {
  ProcessPortState& ports = SharedPorts();
  auto ms = [](int value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; };
  if (IsParallel(ports.PortName)) {
    for (;;) {
      BYTE status = PortReadStatus().status;
      if (status == kDrawerOpen) {
        tovek::SleepMs(ms(delayMs));
        status = PortReadStatus().status;
        if (status != kDrawerOpen) return status;
        tovek::BeepTone(ms(beepFrequency), ms(beepDuration));
        tovek::SleepMs(ms(pauseMs));
      }
      tovek::SleepMs(1000);
    }
  }
  ports.serialPort.OpenPort(ports.ComPortNumber, ports.ComBaudRate);
  // The first read of a round usually finds the answer to the round before,
  // and the read after the delay the answer to its own request. An answer
  // that is back at once (a program held up between its request and its
  // read) or only after the delay shifts that by a read: the drawer's
  // closing then shows first at the start of a round. A drawer seen open
  // earlier in this call and not open now is a closed drawer there too.
  bool seenOpen = false;
  for (;;) {
    // Each round's request is a call of its own: a line that stopped taking
    // bytes costs a round one bound, and the next round tries it again.
    for (BYTE b : escpos::TransmitStatus(escpos::kPrinterStatus)) PortWrite(b);
    ports.serialPort.HandOver();
    BYTE status = ReadSerialReply(ports);
    if (status != kDrawerOpen && seenOpen) return status;
    if (status == kDrawerOpen) {
      seenOpen = true;
      tovek::SleepMs(ms(delayMs));
      status = ReadSerialReply(ports);  // the answer to this round's request
      if (status != kDrawerOpen) return status;
      tovek::BeepTone(ms(beepFrequency), ms(beepDuration));
      tovek::SleepMs(ms(pauseMs));
    }
    tovek::SleepMs(1000);
  }
}

}  // namespace
}  // namespace tovek::so

// Exported undecorated with C linkage; the caller removes the arguments.
TOVEK_EXPORT int kick(int portNumber, int baudRate) {
  return tovek::ExceptionBarrierOr(0, [&] { return tovek::so::Kick(portNumber, baudRate); });
}

TOVEK_EXPORT int WaitDrawer(int delayMs, int beepFrequency, int beepDuration, int pauseMs) {
  return tovek::ExceptionBarrierOr(
      0, [&] { return tovek::so::WaitForDrawer(delayMs, beepFrequency, beepDuration, pauseMs); });
}
