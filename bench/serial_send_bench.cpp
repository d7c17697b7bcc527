// Byte-by-byte sending of the setup tool (SerialSendByte: one byte out, then
// the wait until it has left) against a bare loop of one-byte writes on the
// same line, to a virtual printer taking bytes at a UART's rate: CPU time per
// byte of the sending thread, and the time until the printer took the last
// byte (its own record) against the line time.
#include <cstdio>
#include <string>

#include "bench/link_bench.h"
#include "bench/quiet_ui.h"
#include "bench/report.h"
#include "setup_tool/shell/printer_link.h"

namespace {

using tovek::bench::Print;
using tovek::bench::Row;

// Boxes (a failing job's messages) go to stderr.
class QuietUi : public tovek::bench::QuietUi {
 public:
  tovek::MessageResult Message(const std::string& text, const std::string& title, tovek::MessageButtons b) override {
    std::fprintf(stderr, "serial_send_bench: %s\n", text.c_str());
    return tovek::bench::QuietUi::Message(text, title, b);
  }
};

}  // namespace

int main() {
  tovek::bench::PrintHeader("Byte-by-byte sending with the drain wait (SerialSendByte) on a paced virtual printer");
  bool met = true;
  for (const uint32_t baud : {9600u, 19200u, 115200u}) {
    tovek::bench::PacedPrinter printer(baud);
    if (!printer.Ok()) {
      std::fprintf(stderr, "serial_send_bench: %s\n", printer.Error().c_str());
      return 1;
    }
    printer.MapComPort(1);
    const tovek::LineSettings settings{baud};
    const size_t bytes = baud / 40;  // a quarter of a second of line time
    const std::string rate = std::to_string(baud);

    kestrova::MSComm comm;
    QuietUi ui;
    kestrova::LinkSelection selection;
    selection.SPort = 1;
    selection.lineSettings = settings;
    // Each way twice, in turns, the better of the two counted: one run can be
    // disturbed by anything else on the machine.
    tovek::bench::WriteLoopCost bare;
    double sendCpu = 0, sendMs = 0, deliveredMs = 0;
    for (int round = 0; round < 2; ++round) {
      const tovek::bench::WriteLoopCost b = tovek::bench::BareWriteLoop(printer, settings, bytes);
      if (b.bytes != bytes) return 1;
      if (round == 0 || b.cpuUsPerByte < bare.cpuUsPerByte) bare = b;

      kestrova::PrinterLink link(comm, selection, ui);
      if (link.OpenPrinterPort().Failed()) return 1;
      const size_t before = printer.Received();
      const int64_t start = tovek::bench::MonotonicMicros();
      const double cpu = tovek::bench::ThreadCpuMicros();
      for (size_t i = 0; i < bytes; ++i) {
        if (link.SerialSendByte(static_cast<uint8_t>('a' + i % 26)).Failed()) return 1;
      }
      const double c = (tovek::bench::ThreadCpuMicros() - cpu) / static_cast<double>(bytes);
      const double m = static_cast<double>(tovek::bench::MonotonicMicros() - start) / 1000.0;
      if (!printer.WaitForBytes(before + bytes)) {
        std::fprintf(stderr, "serial_send_bench: the printer took %zu of %zu bytes\n", printer.Received() - before,
                     bytes);
        return 1;
      }
      const double d = static_cast<double>(printer.LastByteMicros() - start) / 1000.0;
      link.ClosePrinterPort();
      if (round == 0 || c < sendCpu) sendCpu = c, sendMs = m;
      if (round == 0 || d < deliveredMs) deliveredMs = d;
    }

    const double lineMs = tovek::bench::LineTimeMs(bytes, baud);
    char note[128];
    std::snprintf(note, sizeof note, "%zu bytes; bare loop %.2f us/byte", bytes, bare.cpuUsPerByte);
    met &= Print({"SerialSendByte CPU per byte, " + rate, sendCpu, bare.cpuUsPerByte, "us/byte", 2.0, note});
    std::snprintf(note, sizeof note, "sender done after %.1f ms; bare loop delivered in %.1f ms", sendMs,
                  bare.deliveredMs);
    met &= Print({"SerialSendByte delivery, " + rate, deliveredMs, lineMs, "ms", 1.10, note});
  }
  return met ? 0 : 1;
}
