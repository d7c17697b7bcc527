// The fault matrix of the service object: every method that writes to the
// printer, on a serial and on a parallel port, against every fault of the
// virtual printer. Each cell checks the method's result, ResultCode, events
// and boxes, that it waited no longer than its bounds, and that the port is
// sound afterwards: closed and opened again, the device prints.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/msgbox/dialog.h"
#include "platform/opos/opos_constants.h"
#include "platform/parallel/parallel_port.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "service_object/tests/so_harness.h"
#include "simulator/fixture/switching_off_device.h"
#include "simulator/fixture/virtual_printer.h"

namespace sotest {
namespace {

using tovek::ArgBstr;
using tovek::ArgI4;
using tovek::Bstr;

// ---- The methods --------------------------------------------------------------

struct Method {
  const char* name;
  bool hasResult;     // a result parameter, so a lost byte shows as OPOS_E_TIMEOUT
  bool checksStatus;  // CheckHealth 1: reads the status and fires events
  bool interactive;   // CheckHealth 3
  uint32_t waitsMs;   // the method's fixed waits
  uint32_t bytes;     // what it writes at most
  // Calls it; the result parameter, or OPOS_SUCCESS for a method without one.
  std::function<LONG(ServiceObject& so, const std::string& bitmap)> call;
};

LONG Text(ServiceObject& so, DISPID id, const char16_t* text) {
  Bstr data(text);
  return so.Call(id, {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get())});
}

const Method kMethods[] = {
    {"ClaimDevice", true, false, false, 1000, 5, [](ServiceObject& so, auto&) { return so.Call(DISPID_ClaimDevice, {ArgI4(0)}); }},
    {"CheckHealthInternal", true, true, false, 300, 3,
     [](ServiceObject& so, auto&) { return so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}); }},
    {"CheckHealthInteractive", true, false, true, 300, 3,
     [](ServiceObject& so, auto&) { return so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}); }},
    {"PrintNormal", true, false, false, 0, 33,
     [](ServiceObject& so, auto&) { return Text(so, DISPID_PrintNormal, u"receipt\n"); }},
    {"PrintImmediate", true, false, false, 0, 21,
     [](ServiceObject& so, auto&) { return Text(so, DISPID_PrintImmediate, u"now"); }},
    {"PrintTwoNormal", true, false, false, 0, 18,
     [](ServiceObject& so, auto&) {
       Bstr one(u"two"), other(u"");
       return so.Call(DISPID_PrintTwoNormal, {ArgI4(PTR_S_RECEIPT), ArgBstr(one.get()), ArgBstr(other.get())});
     }},
    {"TransactionPrint", true, false, false, 0, 25,
     [](ServiceObject& so, auto&) {
       return so.Call(DISPID_TransactionPrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_TP_TRANSACTION)});
     }},
    {"CutPaper", true, false, false, 0, 4, [](ServiceObject& so, auto&) { return so.Call(DISPID_CutPaper, {ArgI4(90)}); }},
    {"RotatePrint", true, false, false, 0, 3,
     [](ServiceObject& so, auto&) { return so.Call(DISPID_RotatePrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_RP_LEFT90)}); }},
    {"PrintBarCode", true, false, false, 0, 34,
     [](ServiceObject& so, auto&) {
       Bstr data(u"4902720005074");
       return so.Call(DISPID_PrintBarCode, {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get()), ArgI4(PTR_BCS_JAN13), ArgI4(50),
                                            ArgI4(512), ArgI4(PTR_BC_CENTER), ArgI4(PTR_BC_TEXT_BELOW)});
     }},
    {"PrintBitmap", true, false, false, 0, 22,
     [](ServiceObject& so, const std::string& bitmap) {
       Bstr file(bitmap);
       return so.Call(DISPID_PrintBitmap, {ArgI4(PTR_S_RECEIPT), ArgBstr(file.get()), ArgI4(PTR_BM_ASIS), ArgI4(PTR_BM_CENTER)});
     }},
    {"SetBitmap", true, false, false, 0, 31,
     [](ServiceObject& so, const std::string& bitmap) {
       Bstr file(bitmap);
       return so.Call(DISPID_SetBitmap,
                      {ArgI4(1), ArgI4(PTR_S_RECEIPT), ArgBstr(file.get()), ArgI4(PTR_BM_ASIS), ArgI4(PTR_BM_CENTER)});
     }},
    {"CloseService", true, false, false, 0, 2, [](ServiceObject& so, auto&) { return so.Call(DISPID_CloseService, {}); }},
    {"SetCharacterSet", false, false, false, 0, 2,
     [](ServiceObject& so, auto&) {
       so.SetNumber(PIDXPtr_CharacterSet, 11);
       return OPOS_SUCCESS;
     }},
    {"ValidateData", false, false, false, 0, 3,
     [](ServiceObject& so, auto&) {
       Bstr data(u"\x1b|bC");
       EXPECT_EQ(tovek::InvokeById(so.so(), DISPID_ValidateData, DISPATCH_METHOD,
                                   {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get())}),
                 S_OK);
       return OPOS_SUCCESS;
     }},
};

void PrintTo(const Method& m, std::ostream* os) { *os << m.name; }

// The 16 x 2 one-bit picture of the bitmap tests.
std::string WriteBitmap(const TempFolder& folder) {
  const std::string path = folder.File("picture.bmp");
  std::vector<uint8_t> bmp(70, 0);
  const uint8_t header[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,
                            0, 0, 0, 0, 8, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), bmp.begin());
  bmp[62 + 1] = 0xFF;
  bmp[66] = 0xFF;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  return path;
}

// Presses Close at once and counts the dialogs.
class CloseAtOnce {
 public:
  CloseAtOnce()
      : previous_(tovek::SetDialogPresenter([this](const tovek::DialogRequest& r, tovek::DialogHandler& handler) {
          ++shown;
          struct View final : tovek::DialogView {
            void SetText(int, const std::string&) override {}
            std::string Text(int) const override { return {}; }
            tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest&) override { return tovek::MessageResult::Ok; }
          } view;
          handler.OnAction(r.cancelAction, view);
        })) {}
  ~CloseAtOnce() { tovek::SetDialogPresenter(std::move(previous_)); }
  int shown = 0;

 private:
  tovek::DialogPresenter previous_;
};

// What a cell expects of its method.
struct Outcome {
  bool lostBytes;       // the port could not deliver: OPOS_E_TIMEOUT
  bool statusReady;     // the status read gives 0x16
  bool statusCoverOpen; // the status read gives 0x1E (a parallel port without an answer)
  bool noHardware = false;  // the configured port cannot be opened: OPOS_E_NOHARDWARE
};

// One registry for all cells of a suite (registering writes many values):
// "KX510" on COM1 or LPT1, "MISSING" on COM3, which names no device.
class MatrixEnvironment {
 public:
  static void SetUp() {
    env_ = new IsolatedEnvironment();
    ASSERT_EQ(env_->RegisterModule(), S_OK);
    env_->ConfigureDevice("KX510", "COM1", std::nullopt, "19200");
    env_->ConfigureDevice("MISSING", "COM3", std::nullopt, "19200");
    env_->ConfigureDevice("PARALLEL", "LPT1", std::nullopt, std::nullopt);
    bitmap_ = WriteBitmap(env_->dir());
  }
  static void TearDown() {
    delete env_;
    env_ = nullptr;
  }
  static const std::string& Bitmap() { return bitmap_; }

 private:
  static IsolatedEnvironment* env_;
  static std::string bitmap_;
};
IsolatedEnvironment* MatrixEnvironment::env_ = nullptr;
std::string MatrixEnvironment::bitmap_;

template <class Fault>
std::string CellName(const ::testing::TestParamInfo<std::tuple<Method, Fault>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Checks the method's result, codes, events and boxes; ResultCode is 106
// (from an out-of-range RecLineChars) before the call, so "unchanged" shows.
void ExpectOutcome(const Method& m, const Outcome& o, LONG rc, ServiceObject& so, const EventRecorder& control,
                   const MessageRecorder& messages, const CloseAtOnce& dialogs) {
  const bool timeout = o.lostBytes && m.hasResult;
  const bool noHardware = o.noHardware && m.hasResult;
  EXPECT_EQ(rc, noHardware ? OPOS_E_NOHARDWARE : timeout ? OPOS_E_TIMEOUT : OPOS_SUCCESS);
  LONG resultCode = OPOS_E_ILLEGAL;
  std::vector<LONG> events;
  if (m.checksStatus && o.statusReady) {
    resultCode = OPOS_SUCCESS;
    events = {PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK};
  } else if (m.checksStatus && o.statusCoverOpen) {
    events = {PTR_SUE_COVER_OPEN};
  }
  if (m.interactive && o.statusReady) resultCode = OPOS_SUCCESS;
  if (std::string(m.name) == "CloseService") resultCode = OPOS_E_CLOSED;
  if (timeout) resultCode = OPOS_E_TIMEOUT;
  if (noHardware) resultCode = OPOS_E_NOHARDWARE;
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), resultCode);
  std::vector<LONG> fired;
  for (const auto& e : control.events) fired.push_back(e.value);
  EXPECT_EQ(fired, events);
  if (m.interactive) {
    // A cover-open answer shows the error box, anything else the dialog.
    EXPECT_EQ(dialogs.shown, o.statusCoverOpen ? 0 : 1);
    EXPECT_EQ(messages.boxes.size(), o.statusCoverOpen ? 1u : 0u);
  } else {
    EXPECT_EQ(dialogs.shown, 0);
    EXPECT_TRUE(messages.boxes.empty());
  }
}

// ---- Serial ----------------------------------------------------------------------

struct SerialFault {
  const char* name;
  Outcome outcome;
  std::function<void(ComPrinter&)> arm;  // before OpenService
  bool fillLine;       // the printer takes nothing more and its line is full
  bool holdPort;       // another program holds the device
  bool deviceMissing;  // COM1 names no device
  bool dropsLink;      // the link is gone (it went at the first byte written)
};

const SerialFault kSerialFaults[] = {
    {"None", {false, true, false}, nullptr, false, false, false, false},
    {"Silent", {false, false, false}, [](ComPrinter& p) { p.SetSilent(true); }, false, false, false, false},
    {"SilentAfterNoAnswer", {false, false, false},
     [](ComPrinter& p) {
       tovek::vprinter::PrinterFaults f;
       f.silentAfterAnswers = 0;
       p.SetFaults(f);
     },
     false, false, false, false},
    {"WrongAnswer", {false, false, false},
     [](ComPrinter& p) {
       tovek::vprinter::PrinterFaults f;
       f.wrongAnswerAt = 1;
       p.SetFaults(f);
     },
     false, false, false, false},
    {"AnswerLate", {false, false, false},
     [](ComPrinter& p) {
       tovek::vprinter::PrinterFaults f;
       f.answerDelayMs = 500;
       p.SetFaults(f);
     },
     false, false, false, false},
    {"StopsTakingBytes", {true, false, false}, nullptr, true, false, false, false},
    {"LinkDropped", {true, false, false},
     [](ComPrinter& p) {
       tovek::vprinter::PrinterFaults f;
       f.dropLinkAfterBytes = 1;
       p.SetFaults(f);
     },
     false, false, false, true},
    // The port the device names cannot be opened: every method that writes
    // says so, nothing is reported as printed.
    {"PortHeldByAnotherProgram", {false, false, false, true}, nullptr, false, true, false, false},
    {"DeviceMissing", {false, false, false, true}, nullptr, false, false, true, false},
};

// A fault on one of the lines: a pseudo-terminal, or TCP (its cells end in _tcp).
// A full line is a serial fault only: a TCP connection's buffers take megabytes
// from a printer that stops reading before a write waits.
struct SerialFaultOn {
  SerialFault fault;
  tovek::test::PrinterLine line;
  std::string name;
};

std::vector<SerialFaultOn> SerialFaultsOnBothLines() {
  std::vector<SerialFaultOn> cells;
  for (tovek::test::PrinterLine line : {tovek::test::PrinterLine::Pty, tovek::test::PrinterLine::Tcp}) {
    for (const SerialFault& f : kSerialFaults) {
      if (f.fillLine && line == tovek::test::PrinterLine::Tcp) continue;
      cells.push_back({f, line, std::string(f.name) + (line == tovek::test::PrinterLine::Tcp ? "_tcp" : "")});
    }
  }
  return cells;
}

void PrintTo(const SerialFaultOn& f, std::ostream* os) { *os << f.name; }

// A cell of either matrix: the suite's registry, and the test clock, the
// recorders and the served printer of the cell.
template <class Fault>
class FaultMatrix : public ModuleTest, public ::testing::WithParamInterface<std::tuple<Method, Fault>> {
 protected:
  static void SetUpTestSuite() { MatrixEnvironment::SetUp(); }
  static void TearDownTestSuite() { MatrixEnvironment::TearDown(); }
  // Each cell with a fresh module: the process-wide port state starts empty.
  void TearDown() override { CoFreeUnusedLibraries(); }
};

using SerialFaultMatrix = FaultMatrix<SerialFaultOn>;

TEST_P(SerialFaultMatrix, TheMethodReportsItsResultWaitsNoLongerAndThePortRecovers) {
  const auto& [m, cell] = GetParam();
  const SerialFault& fault = cell.fault;
  const std::string& bitmap = MatrixEnvironment::Bitmap();
  ComPrinter& printer = ServedPrinter(1, cell.line);
  if (fault.arm) fault.arm(printer);
  int holder = -1;
  tovek::SerialLine holderLine;  // over TCP: the line of another program on this machine
  if (fault.holdPort && printer.OnTcp()) {
    ASSERT_TRUE(tovek::test::Succeeded(holderLine.Open(printer.device(), {9600})));
  } else if (fault.holdPort) {
    holder = open(printer.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  }
  CloseAtOnce dialogs;
  {
    ServiceObject so;
    ASSERT_TRUE(Opened(so, fault.deviceMissing ? "MISSING" : "KX510"));
    if (fault.fillLine) {
      printer.HoldIntake(true);
      for (int calls = 0;; ++calls) {
        ASSERT_LT(calls, 1 << 20) << "the line never filled";
        const uint64_t before = clock.NowMs();
        so.SetNumber(PIDXPtr_CharacterSet, 437);
        if (clock.NowMs() - before >= 1000) break;
      }
    }
    if (fault.dropsLink) {
      // The first byte written takes the link down: gone before the method.
      so.SetNumber(PIDXPtr_CharacterSet, 437);
      printer.Take();
      for (int i = 0; i < 5000 && !printer.LinkDropped(); ++i) usleep(1000);
      ASSERT_TRUE(printer.LinkDropped());
    }
    so.SetNumber(PIDXPtr_RecLineChars, 61);  // ResultCode 106
    messages.boxes.clear();
    control.events.clear();
    // Without a fault over TCP the method's bytes are counted in segments.
    const bool countSegments = std::string(fault.name) == "None" && printer.OnTcp();
    if (countSegments) printer.Take();
    const uint64_t readsBefore = printer.LineReads();

    const uint64_t before = clock.NowMs();
    const LONG rc = m.call(so, bitmap);
    const uint64_t spent = clock.NowMs() - before;
    // A full line costs a method one bound (1000 ms), however many bytes it
    // writes: the first that is not taken stalls the call, the rest are dropped.
    EXPECT_LE(spent, m.waitsMs + (fault.fillLine ? 1000u : 0u) + 10u) << "waited past the bounds";
    ExpectOutcome(m, fault.outcome, rc, so, control, messages, dialogs);
    if (countSegments) {
      const size_t bytes = printer.Take().size();
      EXPECT_GT(bytes, 0u);
      EXPECT_LE(printer.LineReads() - readsBefore,
                tovek::test::SegmentBound(bytes, m.checksStatus || m.interactive ? 1 : 0));
    }

    // Afterwards: closed and opened again on a printer without the fault,
    // the device prints.
    so.Call(DISPID_CloseService, {});
    if (holder >= 0) close(holder);
    holderLine.Close();
    printer.HoldIntake(false);
    printer.SetSilent(false);
    printer.SetFaults({});
    if (fault.dropsLink) printer.Restart();
    printer.Take();
    ASSERT_TRUE(Opened(so, "KX510"));
    EXPECT_EQ(Text(so, DISPID_PrintImmediate, u"ok"), OPOS_SUCCESS);
    EXPECT_EQ(Hex(printer.Take()), "1B 3D 01 10 05 02 6F 6B 1D 21 00 1B 47 00 1B 2D 00 1D 42 00");
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, SerialFaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kMethods), ::testing::ValuesIn(SerialFaultsOnBothLines())),
                         CellName<SerialFaultOn>);

// ---- Parallel ---------------------------------------------------------------------

struct ParallelFault {
  const char* name;
  Outcome outcome;
  std::function<void(tovek::test::VirtualParallelPrinter&)> arm;
  bool missing;         // no device behind LPT1: the port reads 0xFF
  bool midway = false;  // switched off once half of the method's bytes are in (a cover opened mid-receipt)
};

const ParallelFault kParallelFaults[] = {
    {"None", {false, true, false}, nullptr, false},
    {"BusyWithinTheBound", {false, true, false}, [](auto& p) { p.Device().SetBusyReads(50); }, false},
    {"SwitchedOff", {true, false, true}, [](auto& p) { p.SetSwitchedOff(true); }, false},
    {"NoStatusAnswer", {false, false, true}, [](auto& p) { p.SetStatusRun({}); }, false},
    {"WrongStatusAnswer", {false, false, true}, [](auto& p) { p.SetStatusRun({0x55}); }, false},
    {"DeviceMissing", {false, false, true}, nullptr, true},
    {"SwitchedOffMidway", {true, false, true}, nullptr, false, true},
};

void PrintTo(const ParallelFault& f, std::ostream* os) { *os << f.name; }

using ParallelFaultMatrix = FaultMatrix<ParallelFault>;

TEST_P(ParallelFaultMatrix, TheMethodReportsItsResultWaitsNoLongerAndThePortRecovers) {
  const auto& [m, fault] = GetParam();
  const std::string& bitmap = MatrixEnvironment::Bitmap();
  setenv("TOVEK_PARPORT_LPT1", "/nonexistent/parport", 1);
  auto printer = std::make_unique<tovek::test::VirtualParallelPrinter>(1);
  if (fault.missing) printer.reset();
  if (fault.arm) fault.arm(*printer);
  CloseAtOnce dialogs;
  {
    ServiceObject so;
    ASSERT_TRUE(Opened(so, "PARALLEL"));
    so.SetNumber(PIDXPtr_RecLineChars, 61);
    messages.boxes.clear();
    control.events.clear();
    std::optional<tovek::test::SwitchingOffDevice> switching;
    if (fault.midway) {
      switching.emplace(*printer, printer->Device().BytesReceived() + std::max<uint32_t>(m.bytes / 2, 1));
      tovek::AttachParallelDevice(1, &*switching);
    }

    const uint64_t before = clock.NowMs();
    const LONG rc = m.call(so, bitmap);
    const uint64_t spent = clock.NowMs() - before;
    // The first lost byte waits the BUSY bound, the rest of a stalled port
    // none; a status read waits at most its two ACK bounds.
    EXPECT_LE(spent, m.waitsMs + 2000u + 2 * 1000u + 50u) << "waited past the bounds";
    ExpectOutcome(m, fault.outcome, rc, so, control, messages, dialogs);

    so.Call(DISPID_CloseService, {});
    printer.reset();  // detaches LPT1 before the next one attaches
    printer = std::make_unique<tovek::test::VirtualParallelPrinter>(1);
    ASSERT_TRUE(Opened(so, "PARALLEL"));
    EXPECT_EQ(Text(so, DISPID_PrintImmediate, u"ok"), OPOS_SUCCESS);
    EXPECT_EQ(Hex(printer->Captured()), "1B 3D 01 10 05 02 6F 6B 1D 21 00 1B 47 00 1B 2D 00 1D 42 00");
  }
  unsetenv("TOVEK_PARPORT_LPT1");
}

INSTANTIATE_TEST_SUITE_P(Cells, ParallelFaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kMethods), ::testing::ValuesIn(kParallelFaults)),
                         CellName<ParallelFault>);

}  // namespace
}  // namespace sotest
