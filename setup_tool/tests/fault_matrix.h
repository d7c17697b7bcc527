// The fault matrix of the setup tool's jobs: every job against every fault
// the virtual printer can show, one table per link kind. The serial table
// runs each row on a pseudo-terminal and again over a TCP connection to the
// printer (rows ending in _tcp), as a COM port may map to a network printer.
//
// Each row runs one job once, on a fresh virtual printer and a fresh data
// root, on a clock that only moves when the job waits, and checks what every
// job owes whatever goes wrong: it ends with its message (and result kind),
// the serial port is closed, it waited no longer than its bound, and no file
// of the data root changed except those the job writes.
//
// A job is a row of jobs; the faults come from FaultsFor. To add jobs, write
// a test file that includes this header and instantiates the suites:
//
//   const SerialJob kLogoJobs[] = {{"logoDownload", 2, 60000, {}, ...}};
//   INSTANTIATE_TEST_SUITE_P(Logos, SerialFaultMatrix, ::testing::ValuesIn(SerialRows(kLogoJobs)),
//                            SerialRowName);
//
// The default outcome of a fault is the download protocol's: a missing or
// late answer stops with "Connecting Error !!", another answer with
// "IRC_CHECK Error !!", and a job that awaits no answer is done. A job whose
// behaviour differs gives its own `expect`; a job answered many times names
// the `steps` its silent and wrong faults take, and a `check` may add what
// only that job shows (its status label, its progress display).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/file_lock.h"
#include "platform/parallel/parallel_port.h"
#include "platform/serial/line_kind.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/printer_link.h"
#include "setup_tool/tests/job_fixture.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/switching_off_device.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {

// The faults of the virtual printer on the serial link.
enum class SerialFault {
  None,                  // TCP only: none; the job's segments are counted at the printer
  Silent,                // answers nothing
  SilentAfter,           // answers the first n steps, then nothing
  WrongAt,               // answer n is another byte than the acknowledge
  DelayBeyondTheBound,   // every answer comes later than the answer wait
  LinkDropped,           // the line goes away after n bytes (over TCP: the printer closes the connection)
  PortHeld,              // another program holds the port
  DeviceMissing,         // the port's device does not exist (over TCP: nothing listens there)
  ProgrammingNeverEnds,  // after an image the printer never runs again
  NeverAccepts,          // TCP only: the printer listens but never takes the connection
};

// The faults on the parallel link.
enum class ParallelFault {
  SwitchedOff,     // BUSY for good
  BusyAWhile,      // BUSY for a moment after every byte
  OffMidway,       // switched off after n bytes
  DeviceMissing,   // the port cannot be had
};

using tovek::test::PrinterLine;

struct Fault {
  SerialFault kind;
  int64_t n = 0;
  PrinterLine line = PrinterLine::Pty;
};

// What a job must come to under a fault.
struct Outcome {
  std::set<FailureKind> kinds;        // the result's kind is one of these
  // The Ok boxes shown, in order, when the result is a failure that shows
  // one: its text. "COM*" stands for a message that names the port
  // ("COM7 (/dev/pts/3): ..."). Boxes a finished job shows come from the
  // job's `done` list.
  std::string message;
  uint64_t boundMs = 0;               // the longest the job may take on the clock
};

inline constexpr uint64_t kSlackMs = 200;  // a few steps of the clock on top of a bound
inline constexpr char kNamesThePort[] = "COM*";

// A transfer's own waits on the test clock. A write that finds the line full
// waits a step of the clock (1 ms) for room, and the printer settles at that
// step, taking all that waits; an answer not there yet is there after one
// step, at which the printer settled too. So beyond its fixed waits a job
// spends at most a step per kilobyte of its bytes (a pseudo-terminal holds
// several) and one per answered step: an allowance that follows the
// transfer, whatever the speed of the machine.
inline constexpr size_t kLineStepBytes = 1024;
inline constexpr uint64_t kStepsPerAnswer = 1;
inline uint64_t TransferAllowanceMs(size_t wireBytes, int answers) {
  return wireBytes / kLineStepBytes + kStepsPerAnswer * static_cast<uint64_t>(answers);
}

struct SerialJob {
  std::string name;
  // Answered steps of a job that goes well (0: it awaits no answer).
  int answers = 0;
  // Bytes it sends when it goes well; the link drops halfway through.
  size_t wireBytes = 0;
  // The boxes it shows when it goes well ("Download Finish !!").
  std::vector<std::string> done;
  // Data root files (relative, "/" separated) it may write whatever the outcome.
  std::vector<std::string> written;
  // Readies what the job needs in the data root before the matrix looks.
  std::function<void(const tovek::DataRoot&)> arrange;
  std::function<JobResult(PrinterLink&, const tovek::DataRoot&)> run;
  // Its outcome under a fault; empty: the download protocol's (ProtocolOutcome).
  std::function<Outcome(const SerialJob&, const Fault&)> expect;
  // The answered steps the silent and wrong faults take (empty: every step;
  // a job answered once a block names the first, a few inside and the last).
  std::vector<int> steps = {};
  // Checks of the job's own on what it showed (its status label, its
  // progress display) under a fault; empty: none.
  std::function<void(const SerialJob&, const Fault&, const JobResult&, const RecordingUi&)> check = {};
};

// The download protocol's outcome of a fault, for a job with `answers` steps.
inline Outcome ProtocolOutcome(const SerialJob& job, const Fault& fault) {
  const uint64_t answerBound = kAnswerWaitMs + kSlackMs;
  const bool answered = job.answers > 0;
  switch (fault.kind) {
    case SerialFault::Silent:
    case SerialFault::SilentAfter:
    case SerialFault::DelayBeyondTheBound:
      if (!answered) return {{FailureKind::None}, "", kSlackMs};
      return {{FailureKind::NoAnswer}, kConnectingErrorText, answerBound};
    case SerialFault::WrongAt:
      return {{FailureKind::WrongAnswer}, kIrcCheckErrorText, kSlackMs};
    case SerialFault::LinkDropped:
      // The line's own failure names the port; a job waiting for an answer
      // when the line went may see only the missing answer. A job that awaits
      // none may have handed its last bytes to the line before it went.
      if (!answered) return {{FailureKind::None, FailureKind::Port}, kNamesThePort, kSerialDrainLimitMs + kSlackMs};
      return {{FailureKind::Port, FailureKind::NoAnswer}, "", answerBound};
    case SerialFault::PortHeld:
    case SerialFault::DeviceMissing:
      return {{FailureKind::Port}, kNamesThePort, kSlackMs};
    case SerialFault::NeverAccepts:
      return {{FailureKind::Port}, kNamesThePort, tovek::kTcpConnectBoundMs + kSlackMs};
    case SerialFault::None:
    case SerialFault::ProgrammingNeverEnds:
      return {{FailureKind::None}, "", kSlackMs};
  }
  return {};
}

// Every fault for a job on each line (a pseudo-terminal, TCP): silent,
// silent after each answered step but the last, a wrong answer at each step,
// late answers, the link dropped halfway, the port held, the device missing,
// the programming that never ends; over TCP also a printer that never
// accepts the connection, and the job without a fault, whose bytes must
// arrive in whole segments.
inline std::vector<Fault> FaultsFor(const SerialJob& job) {
  std::vector<int> steps = job.steps;
  if (steps.empty()) {
    for (int n = 1; n <= job.answers; ++n) steps.push_back(n);
  }
  std::vector<Fault> faults = {{SerialFault::Silent}};
  for (int n : steps) {
    if (n < job.answers) faults.push_back({SerialFault::SilentAfter, n});
  }
  for (int n : steps) faults.push_back({SerialFault::WrongAt, n});
  faults.push_back({SerialFault::DelayBeyondTheBound});
  faults.push_back({SerialFault::LinkDropped, static_cast<int64_t>(std::max<size_t>(job.wireBytes / 2, 1))});
  faults.push_back({SerialFault::PortHeld});
  faults.push_back({SerialFault::DeviceMissing});
  faults.push_back({SerialFault::ProgrammingNeverEnds});
  std::vector<Fault> onTcp = faults;
  onTcp.push_back({SerialFault::NeverAccepts});
  onTcp.push_back({SerialFault::None});
  for (Fault& f : onTcp) f.line = PrinterLine::Tcp;
  faults.insert(faults.end(), onTcp.begin(), onTcp.end());
  return faults;
}

inline std::string FaultKindName(const Fault& f);
inline std::string FaultName(const Fault& f) { return FaultKindName(f) + (f.line == PrinterLine::Tcp ? "_tcp" : ""); }
inline std::string FaultKindName(const Fault& f) {
  switch (f.kind) {
    case SerialFault::None: return "Faultless";
    case SerialFault::Silent: return "Silent";
    case SerialFault::SilentAfter: return "SilentAfter" + std::to_string(f.n);
    case SerialFault::WrongAt: return "WrongAt" + std::to_string(f.n);
    case SerialFault::DelayBeyondTheBound: return "DelayBeyondTheBound";
    case SerialFault::LinkDropped: return "LinkDroppedAfter" + std::to_string(f.n);
    case SerialFault::PortHeld: return "PortHeld";
    case SerialFault::DeviceMissing: return "DeviceMissing";
    case SerialFault::ProgrammingNeverEnds: return "ProgrammingNeverEnds";
    case SerialFault::NeverAccepts: return "NeverAccepts";
  }
  return "?";
}

// A row of a matrix: a job under one of its faults.
template <class Job, class JobFault>
struct MatrixRow {
  std::shared_ptr<const Job> job;
  JobFault fault;
};

// The rows of the jobs: each job under each of its faults (FaultsFor).
template <class Job>
auto MatrixRows(std::span<const Job> jobs) {
  using JobFault = typename decltype(FaultsFor(std::declval<const Job&>()))::value_type;
  std::vector<MatrixRow<Job, JobFault>> rows;
  for (const Job& job : jobs) {
    auto shared = std::make_shared<const Job>(job);
    for (const JobFault& f : FaultsFor(job)) rows.push_back({shared, f});
  }
  return rows;
}

template <class Job, class JobFault>
std::string MatrixRowName(const ::testing::TestParamInfo<MatrixRow<Job, JobFault>>& info) {
  return info.param.job->name + "_" + std::string(FaultName(info.param.fault));
}
template <class Job, class JobFault>
void PrintTo(const MatrixRow<Job, JobFault>& row, std::ostream* os) {
  *os << row.job->name << " " << FaultName(row.fault);
}

using SerialRow = MatrixRow<SerialJob, Fault>;
inline std::vector<SerialRow> SerialRows(std::span<const SerialJob> jobs) { return MatrixRows(jobs); }
inline std::string SerialRowName(const ::testing::TestParamInfo<SerialRow>& info) { return MatrixRowName(info); }

// No file of the data root changed since `before` except those written and
// the lock file a change of one of them takes ("<file>.lock", empty).
inline void ExpectOnlyWritten(const std::map<std::string, std::vector<uint8_t>>& before, const tovek::DataRoot& root,
                              const std::vector<std::string>& written) {
  const auto after = Snapshot(root.Path());
  for (const std::string& file : Changed(before, after)) {
    const bool isWritten = std::find(written.begin(), written.end(), file) != written.end();
    const std::string_view suffix = tovek::kLockFileSuffix;
    const bool isLockOfWritten = file.size() > suffix.size() && file.ends_with(suffix) && after.count(file) &&
                                 after.at(file).empty() &&
                                 std::find(written.begin(), written.end(), file.substr(0, file.size() - suffix.size())) !=
                                     written.end();
    EXPECT_TRUE(isWritten || isLockOfWritten) << file << " changed";
  }
}

// Checks the boxes a job showed against its outcome.
inline void ExpectMessages(const RecordingUi& ui, const JobResult& result, const Outcome& outcome,
                           const std::vector<std::string>& done, const std::string& portName) {
  const std::vector<std::string> texts = ui.Texts();
  if (result.Ok()) {
    EXPECT_EQ(texts, done);
    return;
  }
  if (result.text.empty() || texts.empty()) {
    EXPECT_TRUE(texts.empty() || texts.back() != result.text) << ::testing::PrintToString(texts);
    return;
  }
  EXPECT_EQ(texts.back(), result.text) << "the result's text is the box shown";
  EXPECT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
  if (outcome.message == kNamesThePort || (outcome.message.empty() && result.kind == FailureKind::Port)) {
    EXPECT_EQ(result.text.rfind(portName + " (", 0), 0u) << result.text;
  } else if (!outcome.message.empty()) {
    EXPECT_EQ(result.text, outcome.message);
  } else if (result.kind == FailureKind::NoAnswer) {
    EXPECT_EQ(result.text, kConnectingErrorText);
  }
}

// One row: a virtual printer on COM7 (a pseudo-terminal, or a listener on
// 127.0.0.1), a seeded data root, a clock that only moves when the job
// waits. At each of the job's waits the printer first takes what was written
// and sends what is due (JobFixture's SettleAtClockWaits), so the clock a job
// spends does not depend on how busy the machine is.
class SerialFaultMatrix : public JobFixture, public ::testing::WithParamInterface<SerialRow> {
 protected:
  static constexpr int kPort = 7;
  SerialFaultMatrix() : JobFixture(PrinterOptions(GetParam().fault)) {}
  static tovek::test::VirtualPrinterOptions PrinterOptions(const Fault& fault) {
    auto options = tovek::test::VirtualPrinterOptions::OnComPort(kPort, fault.line);
    if (fault.kind == SerialFault::NeverAccepts) options.tcpAccept = tovek::test::TcpAccept::Never;
    return options;
  }
};

TEST_P(SerialFaultMatrix, EndsWithItsMessageThePortClosedWithinItsBound) {
  const SerialJob& job = *GetParam().job;
  const Fault& fault = GetParam().fault;
  const Outcome outcome = job.expect ? job.expect(job, fault) : ProtocolOutcome(job, fault);
  if (job.arrange) job.arrange(root);
  const auto before = Snapshot(root.Path());

  tovek::vprinter::PrinterFaults faults;
  tovek::SerialLine holder;  // another program's hold on the port
  std::optional<ScopedEnv> missing;
  std::optional<tovek::test::VirtualPrinter> refusing;  // over TCP: a port where nothing listens
  switch (fault.kind) {
    case SerialFault::None: break;
    case SerialFault::Silent: faults.silentAfterAnswers = 0; break;
    case SerialFault::SilentAfter: faults.silentAfterAnswers = fault.n; break;
    case SerialFault::WrongAt: faults.wrongAnswerAt = fault.n; break;
    case SerialFault::DelayBeyondTheBound: faults.answerDelayMs = kAnswerWaitMs + 500; break;
    case SerialFault::LinkDropped: faults.dropLinkAfterBytes = fault.n; break;
    case SerialFault::PortHeld:
      ASSERT_TRUE(tovek::test::Succeeded(holder.Open(printer.DevicePath(), {9600})));
      break;
    case SerialFault::DeviceMissing:
      if (fault.line == PrinterLine::Tcp) {
        auto options = tovek::test::VirtualPrinterOptions::OnComPort(0, fault.line);
        options.tcpAccept = tovek::test::TcpAccept::Refuse;
        refusing.emplace(options);
        ASSERT_TRUE(refusing->Ok()) << refusing->Error();
        missing.emplace("TOVEK_COM" + std::to_string(kPort), refusing->DevicePath());
      } else {
        missing.emplace("TOVEK_COM" + std::to_string(kPort), (dir.Path() / "no-such-tty").string());
      }
      break;
    case SerialFault::ProgrammingNeverEnds: faults.programmingNeverEnds = true; break;
    case SerialFault::NeverAccepts: break;  // the printer was made so
  }
  printer.SetFaults(faults);

  PrinterLink link = Link();
  const uint64_t start = clock.NowMs();
  const JobResult result = job.run(link, root);
  const uint64_t elapsed = clock.NowMs() - start;

  EXPECT_TRUE(outcome.kinds.count(result.kind)) << ::testing::PrintToString(result);
  ExpectMessages(ui, result, outcome, job.done, "COM" + std::to_string(kPort));
  if (job.check) job.check(job, fault, result, ui);
  if (result.kind == FailureKind::NothingDone) {
    EXPECT_EQ(printer.CapturedCount(), 0u) << "nothing was done: nothing reached the printer";
  }
  EXPECT_FALSE(comm.PortOpen()) << "the port is closed";
  EXPECT_LE(elapsed, outcome.boundMs + TransferAllowanceMs(job.wireBytes, job.answers)) << "no wait past the bound";
  ExpectOnlyWritten(before, root, job.written);
  if (fault.kind == SerialFault::None) {
    // A segment per 1400 bytes, one per answered step and two more, whatever
    // the job writes at a time.
    ASSERT_TRUE(printer.WaitForBytes(job.wireBytes)) << printer.CapturedCount();
    EXPECT_EQ(printer.CapturedCount(), job.wireBytes);
    EXPECT_LE(printer.LineReads(), tovek::test::SegmentBound(job.wireBytes, static_cast<uint64_t>(job.answers)));
  }
}

// ---------------------------------------------------------------------------
// The parallel link: a virtual parallel printer attached to LPT1 (LPT2 for a
// port that cannot be had).

struct ParallelJob {
  std::string name;
  size_t wireBytes = 0;  // bytes it sends when it goes well
  std::vector<std::string> written;
  std::function<void(const tovek::DataRoot&)> arrange;
  std::function<JobResult(PrinterLink&, const tovek::DataRoot&)> run;
  // Its outcome under a fault; empty: a job that sends its bytes with the
  // busy/strobe handshake (ParallelOutcome).
  std::function<Outcome(const ParallelJob&, ParallelFault)> expect;
  // The boxes it shows when it goes well ("Transmit Done!!").
  std::vector<std::string> done = {};
  // Checks of the job's own on what it showed; empty: none.
  std::function<void(const ParallelJob&, ParallelFault, const JobResult&, const RecordingUi&)> check = {};
};

inline Outcome ParallelOutcome(const ParallelJob& job, ParallelFault fault) {
  const uint64_t busyBound = kParallelBusyLimitMs + kSlackMs;
  if (job.wireBytes == 0) return {{FailureKind::None}, "", kSlackMs};
  switch (fault) {
    case ParallelFault::SwitchedOff:
    case ParallelFault::OffMidway:
      return {{FailureKind::Stalled}, "", busyBound};
    case ParallelFault::BusyAWhile:
      return {{FailureKind::None}, "", kSlackMs};
    case ParallelFault::DeviceMissing:
      return {{FailureKind::Port}, "", kSlackMs};
  }
  return {};
}

inline const char* FaultName(ParallelFault f) {
  switch (f) {
    case ParallelFault::SwitchedOff: return "SwitchedOff";
    case ParallelFault::BusyAWhile: return "BusyAWhile";
    case ParallelFault::OffMidway: return "OffMidway";
    case ParallelFault::DeviceMissing: return "DeviceMissing";
  }
  return "?";
}

inline std::vector<ParallelFault> FaultsFor(const ParallelJob&) {
  return {ParallelFault::SwitchedOff, ParallelFault::BusyAWhile, ParallelFault::OffMidway, ParallelFault::DeviceMissing};
}

using ParallelRow = MatrixRow<ParallelJob, ParallelFault>;
inline std::vector<ParallelRow> ParallelRows(std::span<const ParallelJob> jobs) { return MatrixRows(jobs); }
inline std::string ParallelRowName(const ::testing::TestParamInfo<ParallelRow>& info) { return MatrixRowName(info); }

using tovek::test::SwitchingOffDevice;

class ParallelFaultMatrix : public ::testing::TestWithParam<ParallelRow> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(root.Prepare(SeedFolder(), &error)) << error;
  }
  void TearDown() override { tovek::AttachParallelDevice(1, nullptr); }

  TempFolder dir;
  tovek::DataRoot root{dir.Path() / "root"};
  tovek::ManualClock clock{0, 10};
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualParallelPrinter printer{1};
  MSComm comm;
  RecordingUi ui;
};

TEST_P(ParallelFaultMatrix, EndsWithItsMessageWithinItsBound) {
  const ParallelJob& job = *GetParam().job;
  const ParallelFault fault = GetParam().fault;
  const Outcome outcome = job.expect ? job.expect(job, fault) : ParallelOutcome(job, fault);
  if (job.arrange) job.arrange(root);
  const auto before = Snapshot(root.Path());

  LinkSelection selection;
  selection.kind = LinkKind::Parallel;
  std::optional<SwitchingOffDevice> switching;
  std::optional<ScopedEnv> backend, device;
  switch (fault) {
    case ParallelFault::SwitchedOff: printer.SetSwitchedOff(true); break;
    // Busy after every byte for fewer looks than the wait makes before it
    // sleeps: the bytes go out at once.
    case ParallelFault::BusyAWhile: printer.Device().SetBusyReads(100); break;
    case ParallelFault::OffMidway:
      switching.emplace(printer, std::max<size_t>(job.wireBytes / 2, 1));
      tovek::AttachParallelDevice(1, &*switching);
      break;
    case ParallelFault::DeviceMissing:
      // LPT2 has no printer attached and its device is not there.
      selection.lpt = 1;
      backend.emplace("TOVEK_PARPORT", "ppdev");
      device.emplace("TOVEK_PARPORT_LPT2", (dir.Path() / "no-parport").string());
      break;
  }
  PrinterLink link(comm, selection, ui);
  const uint64_t start = clock.NowMs();
  const JobResult result = job.run(link, root);
  const uint64_t elapsed = clock.NowMs() - start;

  EXPECT_TRUE(outcome.kinds.count(result.kind)) << ::testing::PrintToString(result);
  if (result.Failed() && !result.text.empty()) {
    ASSERT_FALSE(ui.Texts().empty());
    EXPECT_EQ(ui.Texts().back(), result.text);
    if (!outcome.message.empty()) {
      EXPECT_EQ(result.text, outcome.message);
    } else {
      EXPECT_EQ(result.text.rfind(selection.lpt == 1 ? "LPT2" : "LPT1", 0), 0u) << result.text;
    }
  } else if (result.Ok()) {
    EXPECT_EQ(ui.Texts(), job.done);
  } else {
    EXPECT_TRUE(ui.Texts().empty()) << ::testing::PrintToString(ui.Texts());
  }
  if (job.check) job.check(job, fault, result, ui);
  if (result.kind == FailureKind::NothingDone) {
    EXPECT_TRUE(printer.Captured().empty()) << "nothing was done: nothing reached the printer";
  }
  EXPECT_LE(elapsed, outcome.boundMs) << "no wait past the bound";
  ExpectOnlyWritten(before, root, job.written);
}

}  // namespace kestrova::test
