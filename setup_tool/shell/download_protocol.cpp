#include "setup_tool/shell/download_protocol.h"

#include <vector>

#include "platform/time/tick.h"

namespace kestrova {

JobResult SendDownloadEntry(PrinterLink& link, uint8_t function, std::string_view programmingKey) {
  return link.SerialSendBytes(escpos::DownloadEntry(function, programmingKey));
}

JobResult CheckPrinterAnswer(PrinterLink& link) {
  const uint8_t answer = link.RS_ACK();
  if (answer == kAnswerAck) return Done();
  link.ClosePrinterPort();
  JobResult result = answer == kAnswerNone ? Fail(link.Ui(), FailureKind::NoAnswer, kConnectingErrorText)
                                           : Fail(link.Ui(), FailureKind::WrongAnswer, kIrcCheckErrorText);
  link.Ui().SetProgressVisible(false);
  link.Ui().SetStatusVisible(false);
  return result;
}

size_t ImageBlockLength(size_t n) { return (n + 50) / 100; }

std::string TransferStatusText(int barValue) {
  return "Status : Transfer Data    " + std::to_string(barValue) + "%";
}

JobResult SendImageInBlocks(PrinterLink& link, std::span<const uint8_t> image) {
  const size_t n = image.size();
  size_t blockLength = ImageBlockLength(n);
  // Rounding up may make 100 blocks longer than the image (n = 99 gives
  // blocks of 1 byte and no remainder, n = 150 would need 200 bytes): the
  // blocks never reach beyond the image.
  if (blockLength * 100 > n) blockLength = n / 100;
  std::vector<uint8_t> block(blockLength);
  int bar = 0;
  for (size_t k = 0; k < 100; ++k) {
    std::copy(image.begin() + k * blockLength, image.begin() + (k + 1) * blockLength, block.begin());
    if (!block.empty()) {
      if (JobResult r = link.SerialSendBlock(block); r.Failed()) return r;
    }
    link.Ui().SetStatusText(TransferStatusText(bar));
    if (bar < 100) link.Ui().SetProgress(++bar);
    link.Ui().ProcessEvents();
  }
  for (size_t i = 100 * blockLength; i < n; ++i) {
    if (JobResult r = link.SerialSendByte(image[i]); r.Failed()) return r;
  }
  link.ClosePrinterPort();
  return Done();
}

void ShowProgrammingWait(JobUi& ui, std::span<const std::string_view> captions) {
  // The bar, full after the transfer, starts again and fills as the seconds
  // of the wait go by.
  const size_t steps = captions.size();
  for (size_t k = 0; k < steps; ++k) {
    ui.SetStatusText(std::string(captions[k]));
    ui.SetProgress(static_cast<int>(k * 100 / steps));
    ui.ProcessEvents();
    tovek::SleepMs(kProgrammingStepMs);
  }
  ui.SetProgress(100);
}

JobResult ConfirmRestart(PrinterLink& link, const std::string& failureText) {
  if (JobResult r = link.ReopenPort(); r.Failed()) {
    // The port last used is gone: the printer cannot be asked, so the job fails.
    link.Ui().SetStatusText(failureText);
    return Failure(r.kind, failureText + " (" + r.text + ")");
  }
  if (JobResult r = link.SerialSendBytes(escpos::TransmitPrinterId(escpos::kModelId)); r.Failed()) {
    // The line named the fault in its message; the label no longer says
    // "Programming".
    link.Ui().SetStatusText(failureText);
    return r;
  }
  if (link.WaitForInput(kRestartAnswerWaitMs) == 0) {
    link.ClosePrinterPort();
    link.Ui().SetStatusText(failureText);
    return Failure(FailureKind::NoRestart, failureText);
  }
  link.Comm().Input();
  if (JobResult r = link.SerialSendBytes(escpos::PrintTestPage()); r.Failed()) return r;
  link.ClosePrinterPort();
  return Done();
}

}  // namespace kestrova
