// The bench every job test of the setup tool stands on: a virtual printer on
// a COM port, a data root made from the shipped data, a clock that only moves
// when the job waits and at whose waits the printer settles, the serial
// control, a JobUi that records what the job showed, and the link selection
// the job gets (serial, that COM port).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dataroot/data_root.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/mscomm.h"
#include "setup_tool/shell/printer_link.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {

// Settles a virtual printer at every wait of a manual clock, for its
// lifetime: at each step the printer first takes what was written and sends
// what is due, so an answer is there at the first look after its request and
// a job's time on the clock does not depend on how busy the machine is. A
// step after which nothing changed (no new bytes on the line, no answer due)
// costs no real time, so a wait for an answer that never comes stays quick.
// A test that sets a hook of its own on the clock replaces this one.
class SettleAtClockWaits {
 public:
  SettleAtClockWaits(tovek::ManualClock& clock, tovek::test::VirtualPrinter& printer)
      : clock_(clock), printer_(printer) {
    clock_.OnSleep([this](uint64_t) { SettleIfBusy(); });
  }
  ~SettleAtClockWaits() { clock_.OnSleep(nullptr); }
  SettleAtClockWaits(const SettleAtClockWaits&) = delete;
  SettleAtClockWaits& operator=(const SettleAtClockWaits&) = delete;

  void SettleIfBusy() {
    if (!printer_.Ok() || printer_.LinkDropped()) return;
    auto& engine = printer_.Engine();
    const std::optional<uint64_t> next = engine.MsUntilNextEvent();
    if (printer_.UnreadBytes() == 0 && !printer_.ConnectionWaiting() && printer_.CapturedCount() == settledBytes_ &&
        engine.AnswersSent() == settledAnswers_ && !(next && *next == 0))
      return;
    printer_.Settle();
    settledBytes_ = printer_.CapturedCount();
    settledAnswers_ = engine.AnswersSent();
  }

 private:
  tovek::ManualClock& clock_;
  tovek::test::VirtualPrinter& printer_;
  uint64_t settledBytes_ = 0;
  uint64_t settledAnswers_ = 0;
};

class JobFixture : public ::testing::Test {
 public:
  explicit JobFixture(tovek::test::VirtualPrinterOptions options = tovek::test::VirtualPrinterOptions::OnComPort(1))
      : printer(options) {
    selection.SPort = options.comPort;
  }
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    std::string error;
    ASSERT_TRUE(root.Prepare(SeedFolder(), &error)) << error;
  }
  // A link over the selection as it stands, for one job.
  PrinterLink Link() { return PrinterLink(comm, selection, ui); }

  TempFolder dir;
  tovek::DataRoot root{dir.Path() / "root"};
  tovek::ManualClock clock{0, 10};
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualPrinter printer;
  SettleAtClockWaits settling{clock, printer};
  MSComm comm;
  RecordingUi ui;
  LinkSelection selection;
};

}  // namespace kestrova::test
