#include "setup_tool/shell/printer_link.h"

#include <string>

#include "platform/parallel/handshake.h"
#include "platform/parallel/parallel_port.h"
#include "platform/time/tick.h"

namespace kestrova {

uint16_t LptBase(int lptChoice) { return lptChoice == 1 ? tovek::kLpt2Base : tovek::kLpt1Base; }

PrinterLink::PrinterLink(MSComm& comm, LinkSelection selection, JobUi& ui)
    : comm_(comm), selection_(std::move(selection)), ui_(ui) {}

JobResult PrinterLink::OpenPrinterPort() {
  (void)comm_.PortOpen(false);
  if (selection_.SPort <= 0 || selection_.SPort > 8) return Fail(ui_, FailureKind::NoPort, kChooseComPortText);
  comm_.CommPort(selection_.SPort);
  comm_.Settings(selection_.lineSettings);
  if (tovek::Status opened = comm_.PortOpen(true); !opened) return Fail(ui_, FailureKind::Port, opened.error().Text());
  return Done();
}

JobResult PrinterLink::ReopenPort() {
  if (tovek::Status opened = comm_.PortOpen(true); !opened) return Failure(FailureKind::Port, opened.error().Text());
  return Done();
}

void PrinterLink::ClosePrinterPort() { (void)comm_.PortOpen(false); }

JobResult PrinterLink::FailSerial(FailureKind kind, const tovek::Error& error) {
  (void)comm_.PortOpen(false);
  return Fail(ui_, kind, error.Text());
}

JobResult PrinterLink::SerialSendByte(uint8_t byte) {
  const uint8_t one[1] = {byte};
  return SerialSendBlock(one);
}

JobResult PrinterLink::SerialSendBlock(std::span<const uint8_t> bytes) {
  if (tovek::Status written = comm_.Output(bytes); !written) {
    return FailSerial(comm_.OutputStalled() ? FailureKind::Stalled : FailureKind::Port, written.error());
  }
  bytesSent_ += bytes.size();
  // The limit is on a standstill, not on the whole block: at a low line rate
  // a block of a few thousand bytes takes longer than the limit to leave.
  size_t pending = 0;
  if (tovek::Status sent = comm_.WaitOutputSent(kSerialDrainLimitMs, &pending); !sent) {
    // Nothing left waiting: the line itself failed (a lost connection).
    if (pending == 0) return FailSerial(FailureKind::Port, sent.error());
    return FailSerial(FailureKind::Stalled,
                      tovek::Error{comm_.PortAndDevice(),
                                   {},
                                   std::to_string(pending) + " byte(s) did not leave within " +
                                       std::to_string(kSerialDrainLimitMs / 1000) + " s, sending stopped"});
  }
  return Done();
}

JobResult PrinterLink::SerialSendBytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (JobResult r = SerialSendByte(b); r.Failed()) return r;
  }
  return Done();
}

JobResult PrinterLink::ParallelSendBytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (JobResult r = ParallelSendByte(b); r.Failed()) return r;
  }
  return Done();
}

JobResult PrinterLink::ParallelSendByte(uint8_t byte) {
  const int lpt = selection_.lpt == 1 ? 2 : 1;
  if (!parallelChecked_) {
    if (tovek::Status available = tovek::ParallelPortAvailable(lpt); !available) {
      return Fail(ui_, FailureKind::Port, available.error().Text());
    }
    parallelChecked_ = true;
  }
  const uint16_t base = LptBase(selection_.lpt);
  if (!tovek::WaitUntilNotBusy(base, kParallelBusyLimitMs)) {
    return Fail(ui_, FailureKind::Stalled,
                "LPT" + std::to_string(lpt) + ": the printer stayed busy for " +
                    std::to_string(kParallelBusyLimitMs / 1000) + " s, sending stopped");
  }
  Out32(base + tovek::kDataRegister, byte);
  tovek::Strobe(base);
  ++bytesSent_;
  return Done();
}

size_t PrinterLink::WaitForInput(uint32_t limitMs) { return comm_.WaitInput(limitMs); }

uint8_t PrinterLink::RS_ACK() {
  if (WaitForInput(kAnswerWaitMs) == 0) return kAnswerNone;
  const std::vector<uint8_t> answer = comm_.Input();
  if (answer.empty()) return kAnswerNone;
  return answer[0] == escpos::kAck ? kAnswerAck : kAnswerOther;
}

void PrinterLink::WaitMs(int32_t milliseconds) {
  uint32_t start = tovek::TickCount();
  for (;;) {
    ui_.ProcessEvents();
    const uint32_t now = tovek::TickCount();
    if (static_cast<int32_t>(now - start) < 0) start = now;
    if (static_cast<int64_t>(static_cast<int32_t>(now - start)) >= milliseconds) break;
    tovek::SleepMs(1);
  }
}

}  // namespace kestrova
