// The font and firmware transfers' rows of the fault matrix: the font data
// image (FS C7), a compound-word font (FS C9) and the firmware update (FS C8)
// on the serial link; on the parallel link the font data image, and the two
// that go over the serial link only and say so.
//
// The image jobs are answered twice when they go well: the entry, then the
// restart check after the programming wait (any answer to GS I 1 will do).
// A printer that falls silent after the entry, or never ends programming,
// leaves the status label on the job's failure text with the display up and
// no box. The compound font is answered once more for every block, and any
// answer goes on: only a missing one stops it.
#include <algorithm>

#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/fonts/tests/transfer_support.h"
#include "setup_tool/tests/fault_matrix.h"

namespace kestrova::test {
namespace {

constexpr size_t kEntryBytes = escpos::DownloadEntry(escpos::kEntryFontData, escpos::kDefaultProgrammingKey).size();
// The restart check: the printer ID request, then the test page.
constexpr size_t kRestartBytes = escpos::TransmitPrinterId(escpos::kModelId).size() + escpos::PrintTestPage().size();
constexpr uint64_t kFontProgrammingMs = kFontProgrammingCaptions.size() * kProgrammingStepMs;
constexpr uint64_t kFirmwareProgrammingMs = kFirmwareProgrammingCaptions.size() * kProgrammingStepMs;

constexpr char kCompoundFile[] = "ex_JISx0208.code";
const CompoundFontFile& Compound() { return *FindCompoundFontFile(kCompoundFile); }
const int kCompoundAnswers = 1 + static_cast<int>(escpos::CompoundBlockCount(Compound().length));

JobResult DownloadStoredTable(PrinterLink& link, const tovek::DataRoot& root) {
  CodePageTable table{};
  if (const tovek::Status read = ReadCodePageTable(root, table); !read) {
    return Failure(FailureKind::File, read.error().Text());
  }
  return DownloadFontData(link, root, table, ReadModelName(root).value_or(""));
}

std::filesystem::path FirmwarePath(const tovek::DataRoot& root) { return root.Path() / "new.firm"; }

void WriteFirmware(const tovek::DataRoot& root) { WriteBytes(FirmwarePath(root), FirmwareImage()); }

// An image job's outcome: the download protocol's, except where the printer
// took the image and does not come back (or answers the restart check with
// anything at all).
Outcome ImageOutcome(uint64_t programmingMs, const SerialJob& job, const Fault& fault) {
  const uint64_t noRestart = programmingMs + kRestartAnswerWaitMs + kSlackMs;
  if (fault.kind == SerialFault::None) return {{FailureKind::None}, "", programmingMs + kSlackMs};
  if (fault.kind == SerialFault::ProgrammingNeverEnds || (fault.kind == SerialFault::SilentAfter && fault.n == 1))
    return {{FailureKind::NoRestart}, "", noRestart};
  if (fault.kind == SerialFault::WrongAt && fault.n == 2) return {{FailureKind::None}, "", programmingMs + kSlackMs};
  // The line goes in the middle of the image: the write names the port. Over
  // TCP the connection's buffers may have taken the whole image before the
  // printer closed it: the loss shows at the restart check after the
  // programming wait (the line's message, or no answer).
  if (fault.kind == SerialFault::LinkDropped && fault.line == PrinterLine::Tcp)
    return {{FailureKind::Port, FailureKind::NoRestart}, "", noRestart};
  if (fault.kind == SerialFault::LinkDropped) return {{FailureKind::Port}, kNamesThePort, kSlackMs};
  return ProtocolOutcome(job, fault);
}

// The job's progress display and status label were both hidden at its end.
bool DisplayHidden(const RecordingUi& ui) {
  const std::vector<std::string> lastTwo(ui.events.end() - std::min<size_t>(2, ui.events.size()), ui.events.end());
  return std::count(lastTwo.begin(), lastTwo.end(), "progress visible 0") == 1 &&
         std::count(lastTwo.begin(), lastTwo.end(), "status visible 0") == 1;
}

// The display of an image job: up with the failure text when the printer did
// not come back, hidden otherwise (once it was shown).
auto ImageDisplay(const char* failureText) {
  return [failureText](const SerialJob&, const Fault&, const JobResult& result, const RecordingUi& ui) {
    // A restart check that could not ask the printer (its line was lost)
    // leaves the display up with the failure text too.
    const bool checkFailed =
        result.Failed() && !ui.statusTexts.empty() && ui.statusTexts.back() == failureText;
    if (result.kind == FailureKind::NoRestart || checkFailed) {
      EXPECT_FALSE(DisplayHidden(ui)) << ::testing::PrintToString(ui.events);
      ASSERT_FALSE(ui.statusTexts.empty());
      EXPECT_EQ(ui.statusTexts.back(), failureText);
      if (result.kind == FailureKind::NoRestart) {
        EXPECT_EQ(result.text, failureText);
      }
    } else if (!ui.events.empty()) {
      EXPECT_TRUE(DisplayHidden(ui)) << ::testing::PrintToString(ui.events);
    }
  };
}

// The compound font: the first answer comes after a pause of 5 s; a late
// answer still comes within the pause and the wait, the first block's does not.
Outcome CompoundOutcome(const SerialJob& job, const Fault& fault) {
  const uint64_t firstWait = kCompoundEntryPauseMs + kAnswerWaitMs;
  switch (fault.kind) {
    case SerialFault::Silent:
    case SerialFault::SilentAfter:
      return {{FailureKind::NoAnswer}, kConnectingErrorText, firstWait + kSlackMs};
    case SerialFault::None:
    case SerialFault::WrongAt:
    case SerialFault::ProgrammingNeverEnds:
      return {{FailureKind::None}, "", kCompoundEntryPauseMs + kSlackMs};
    case SerialFault::DelayBeyondTheBound:
      return {{FailureKind::NoAnswer}, kConnectingErrorText, kAnswerWaitMs + 500 + kAnswerWaitMs + kSlackMs};
    // The block still leaves into the line; its answer never comes.
    case SerialFault::LinkDropped:
      return {{FailureKind::NoAnswer, FailureKind::Port}, "", firstWait + kSlackMs};
    default:
      return ProtocolOutcome(job, fault);
  }
}

void CompoundDisplay(const SerialJob&, const Fault&, const JobResult& result, const RecordingUi& ui) {
  EXPECT_TRUE(DisplayHidden(ui)) << ::testing::PrintToString(ui.events);
  if (result.Ok()) {
    EXPECT_EQ(ui.statusTexts.back(), kCompoundDoneStatus);
  }
}

const std::vector<SerialJob> kSerialJobs = {
    {"fontImage", 2, kEntryBytes + escpos::kFontImageSize + kRestartBytes, {kFontFinishText},
     {"Codepage Table/test", "Codepage Table/Codepage"}, nullptr, DownloadStoredTable,
     [](const SerialJob& job, const Fault& fault) { return ImageOutcome(kFontProgrammingMs, job, fault); }, {},
     ImageDisplay(kFontFailureText)},
    {"compoundFont", kCompoundAnswers, 4 + escpos::CompoundBlockCount(Compound().length) * escpos::kCompoundBlockSize,
     {kCompoundFinishText}, {"Codepage Table/123.bin"}, nullptr,
     [](PrinterLink& link, const tovek::DataRoot& root) {
       return DownloadCompoundFont(link, root, root.Resolve(kCodePageFolder).string() + "/" + kCompoundFile);
     },
     CompoundOutcome, {1, 2, kCompoundAnswers / 2, kCompoundAnswers}, CompoundDisplay},
    {"firmwareUpdate", 2, kEntryBytes + escpos::kFirmwareImageSize + kRestartBytes, {kFirmwareFinishText}, {},
     WriteFirmware,
     [](PrinterLink& link, const tovek::DataRoot& root) {
       return UpdateFirmware(link, root, FirmwarePath(root).string(), false);
     },
     [](const SerialJob& job, const Fault& fault) { return ImageOutcome(kFirmwareProgrammingMs, job, fault); }, {},
     ImageDisplay(kFirmwareFailureText)},
};

// Over the parallel link the printer counts as running again once it clears
// BUSY after the programming wait.
Outcome ParallelFontOutcome(const ParallelJob& job, ParallelFault fault) {
  if (fault == ParallelFault::BusyAWhile) return {{FailureKind::None}, "", kFontProgrammingMs + kSlackMs};
  return ParallelOutcome(job, fault);
}

const std::vector<ParallelJob> kParallelJobs = {
    {"fontImage", kEntryBytes + escpos::kFontImageSize, {"Codepage Table/test", "Codepage Table/Codepage"}, nullptr,
     DownloadStoredTable, ParallelFontOutcome, {kFontFinishText},
     [](const ParallelJob&, ParallelFault, const JobResult& result, const RecordingUi& ui) {
       // Every end hides the display.
       EXPECT_TRUE(DisplayHidden(ui)) << ::testing::PrintToString(ui.events);
       if (result.Ok()) {
         EXPECT_EQ(ui.statusTexts.back(), kFontProgrammingCaptions.back());
       }
     }},
    // Over the serial link only: said, and nothing is sent, whatever the printer.
    {"compoundFont", 0, {}, nullptr,
     [](PrinterLink& link, const tovek::DataRoot& root) {
       return DownloadCompoundFont(link, root, root.Resolve(kCodePageFolder).string() + "/" + kCompoundFile);
     },
     [](const ParallelJob&, ParallelFault) { return Outcome{{FailureKind::NothingDone}, kCompoundSerialOnlyText, 0}; }},
    {"firmwareUpdate", 0, {}, WriteFirmware,
     [](PrinterLink& link, const tovek::DataRoot& root) {
       return UpdateFirmware(link, root, FirmwarePath(root).string(), false);
     },
     [](const ParallelJob&, ParallelFault) { return Outcome{{FailureKind::NothingDone}, kFirmwareSerialOnlyText, 0}; }},
};

INSTANTIATE_TEST_SUITE_P(Fonts, SerialFaultMatrix, ::testing::ValuesIn(SerialRows(kSerialJobs)), SerialRowName);
INSTANTIATE_TEST_SUITE_P(Fonts, ParallelFaultMatrix, ::testing::ValuesIn(ParallelRows(kParallelJobs)),
                         ParallelRowName);

}  // namespace
}  // namespace kestrova::test
