#include "setup_tool/settings/test_pages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "escpos/commands.h"
#include "platform/base/raw_file.h"

namespace kestrova {

using tovek::RawFile;

namespace {

// Shows how far a long send has come on the job's progress bar (the window's
// test page has none; the command line draws one).
class Progress {
 public:
  Progress(JobUi& ui, size_t total) : ui_(ui), total_(total), shown_(total >= kLongSend) {
    if (shown_) {
      ui_.SetProgress(0);
      ui_.SetProgressVisible(true);
    }
  }
  ~Progress() {
    if (shown_) ui_.SetProgressVisible(false);
  }
  void Sent(size_t done) {
    if (!shown_) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent != percent_) ui_.SetProgress(percent_ = percent);
  }

 private:
  static constexpr size_t kLongSend = 4096;
  JobUi& ui_;
  size_t total_;
  bool shown_;
  int percent_ = 0;
};

}  // namespace

const TestPageButton* FindTestPageButton(std::string_view controlOrName) {
  for (const TestPageButton& b : kTestPageButtons) {
    if (b.control == controlOrName || b.name == controlOrName) return &b;
  }
  return nullptr;
}

JobResult SendTestPageFile(PrinterLink& link, const tovek::DataRoot& root, std::string_view toolPath) {
  JobUi& ui = link.Ui();
  // The test buffer, cleared before each use.
  std::vector<uint8_t> buffer(kTestBufferSize, 0);
  size_t n = 0;
  {
    const auto path = root.Resolve(toolPath);
    if (path.empty()) return Fail(ui, FailureKind::File, std::string(toolPath) + ": not a file of the data root");
    std::string error;
    RawFile f = tovek::OpenReadingCreating(path, &error);
    if (!f) return Fail(ui, FailureKind::File, error);
    n = std::fread(buffer.data(), 1, buffer.size(), f.get());
    if (std::ferror(f.get())) return Fail(ui, FailureKind::File, path.string() + ": " + std::strerror(errno));
    if (n == buffer.size() && std::fgetc(f.get()) != EOF) {
      return Fail(ui, FailureKind::File,
                  path.string() + ": the file is larger than the test buffer of " +
                      std::to_string(kTestBufferSize) + " bytes; nothing sent");
    }
  }
  if (link.NoPortChosen()) return Fail(ui, FailureKind::NoPort, kChooseComPortText);
  if (link.IsSerial()) {
    if (JobResult r = link.OpenPrinterPort(); r.Failed()) return r;
  }
  Progress progress(ui, n);
  for (size_t i = 0; i < n; ++i) {
    JobResult r = link.IsSerial() ? link.SerialSendByte(buffer[i]) : link.ParallelSendByte(buffer[i]);
    if (r.Failed()) return r;
    progress.Sent(i + 1);
  }
  if (link.IsSerial()) link.ClosePrinterPort();
  return Done();
}

JobResult SendSelfTestPage(PrinterLink& link) {
  if (!link.IsSerial()) return Failure(FailureKind::NothingDone);
  if (link.NoPortChosen()) return Fail(link.Ui(), FailureKind::NoPort, kChooseComPortText);
  if (JobResult r = link.OpenPrinterPort(); r.Failed()) return r;
  if (JobResult r = link.SerialSendBytes(escpos::PrintTestPage()); r.Failed()) return r;
  link.ClosePrinterPort();
  return Done();
}

}  // namespace kestrova
