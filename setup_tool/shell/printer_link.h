// The byte-level operations through which every job reaches the printer.
//
// A job makes one PrinterLink when it starts, from the window's serial control,
// a copy of the link selection at that moment and the job's JobUi. The serial
// port is opened with OpenPrinterPort at the start of the job and closed at its
// end; the parallel link needs no opening.
//
// Failures are never silent: an operation that fails shows a message naming
// the port and the reason through the JobUi and returns its JobResult; the
// job then stops with it (the port is closed by the failing operation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "escpos/download.h"
#include "setup_tool/shell/job_result.h"
#include "setup_tool/shell/job_ui.h"
#include "setup_tool/shell/link_selection.h"
#include "setup_tool/shell/mscomm.h"

namespace kestrova {

// Answer codes of RS_ACK.
inline constexpr uint8_t kAnswerNone = 0;    // nothing within 10000 ms
inline constexpr uint8_t kAnswerOther = 1;   // a first byte other than escpos::kAck
inline constexpr uint8_t kAnswerAck = 2;     // the acknowledge escpos::kAck
inline constexpr uint32_t kAnswerWaitMs = 10000;

// Limits of the drain wait (serial) and of the busy wait (parallel).
inline constexpr uint32_t kSerialDrainLimitMs = 5000;
inline constexpr uint32_t kParallelBusyLimitMs = 10000;

inline constexpr char kChooseComPortText[] = "Please Choose the com port !";

// The register set of an LPT choice (0 = LPT1 at 0x378, 1 = LPT2 at 0x278).
uint16_t LptBase(int lptChoice);

class PrinterLink {
 public:
  PrinterLink(MSComm& comm, LinkSelection selection, JobUi& ui);

  const LinkSelection& Selection() const { return selection_; }
  bool IsSerial() const { return selection_.kind == LinkKind::Serial; }
  // Serial link with the blank SPort entry.
  bool NoPortChosen() const { return IsSerial() && selection_.SPort == 0; }
  MSComm& Comm() { return comm_; }
  JobUi& Ui() { return ui_; }
  // Bytes the link handed to the printer's line so far (the serial control
  // took them, or the parallel port was strobed with them).
  size_t BytesSent() const { return bytesSent_; }

  // Sets the control's port number to the SPort index and its settings to the
  // selection's line settings, then opens the port. The blank entry shows
  // "Please Choose the com port !" (NoPort); a port that cannot be opened
  // shows a message naming it and the reason (Port). Nothing is sent then.
  JobResult OpenPrinterPort();
  // Opens again with the port number and settings last used (no message box
  // on failure; the result's text tells why).
  JobResult ReopenPort();
  void ClosePrinterPort();

  // One byte to the serial control's output, then waits until it has left.
  // Fails (port closed, message shown) when the line refuses it (Port) or
  // nothing leaves for kSerialDrainLimitMs (Stalled).
  JobResult SerialSendByte(uint8_t byte);
  // A whole block in one write, then waits until it has left (same failure
  // handling as SerialSendByte; a block that keeps leaving, however slowly,
  // is waited for).
  JobResult SerialSendBlock(std::span<const uint8_t> bytes);
  // A command's bytes one by one, each with SerialSendByte; stops at the
  // first that fails.
  JobResult SerialSendBytes(std::span<const uint8_t> bytes);

  // On the LPT choice's registers: waits for not-busy (status bit 7), writes
  // the data register, then strobes the control register with 0x09, 0x08.
  // Fails (message shown) when the port cannot be had, checked at the link's
  // first byte (Port), or the printer stays busy for kParallelBusyLimitMs
  // (Stalled).
  JobResult ParallelSendByte(uint8_t byte);
  // A command's bytes one by one, each with ParallelSendByte.
  JobResult ParallelSendBytes(std::span<const uint8_t> bytes);

  // Waits until bytes are waiting or more than limitMs have passed, asleep
  // until they arrive (events are not processed); returns their count.
  size_t WaitForInput(uint32_t limitMs);

  // Waits up to 10000 ms for the printer's answer; returns kAnswerNone,
  // kAnswerOther or kAnswerAck. Everything waiting is read and discarded.
  uint8_t RS_ACK();

  // Waits the given milliseconds while processing window events (at least
  // once, also for 0), sleeping 1 ms between passes.
  void WaitMs(int32_t milliseconds);

 private:
  JobResult FailSerial(FailureKind kind, const tovek::Error& error);
  MSComm& comm_;
  LinkSelection selection_;
  JobUi& ui_;
  bool parallelChecked_ = false;
  size_t bytesSent_ = 0;
};

}  // namespace kestrova
