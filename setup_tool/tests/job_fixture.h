// The bench every job test of the setup tool stands on: a virtual printer on
// a COM port, a data root made from the shipped data, a clock that only moves
// when the job waits, the serial control, a JobUi that records what the job
// showed, and the link selection the job gets (serial, that COM port).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dataroot/data_root.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/mscomm.h"
#include "setup_tool/shell/printer_link.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {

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
  MSComm comm;
  RecordingUi ui;
  LinkSelection selection;
};

}  // namespace kestrova::test
