#include "setup_tool/shell/download_protocol.h"

#include <vector>

#include "platform/time/tick.h"

namespace kestrova {

bool SendDownloadEntry(PrinterLink& link, uint8_t function, std::string_view programmingKey) {
  if (!link.SerialSendByte(0x1C)) return false;
  if (!link.SerialSendByte(function)) return false;
  for (char c : programmingKey) {
    if (!link.SerialSendByte(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

bool CheckPrinterAnswer(PrinterLink& link) {
  const uint8_t answer = link.RS_ACK();
  if (answer == kAnswerAck) return true;
  link.ClosePrinterPort();
  link.Ui().Show(answer == kAnswerNone ? kConnectingErrorText : kIrcCheckErrorText);
  link.Ui().SetProgressVisible(false);
  link.Ui().SetStatusVisible(false);
  return false;
}

size_t ImageBlockLength(size_t n) { return (n + 50) / 100; }

std::string TransferStatusText(int barValue) {
  return "Status : Transfer Data    " + std::to_string(barValue) + "%";
}

bool SendImageInBlocks(PrinterLink& link, std::span<const uint8_t> image) {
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
    if (!block.empty() && !link.SerialSendBlock(block)) return false;
    link.Ui().SetStatusText(TransferStatusText(bar));
    if (bar < 100) link.Ui().SetProgress(++bar);
    link.Ui().ProcessEvents();
  }
  for (size_t i = 100 * blockLength; i < n; ++i) {
    if (!link.SerialSendByte(image[i])) return false;
  }
  link.ClosePrinterPort();
  return true;
}

void ShowProgrammingWait(JobUi& ui, std::span<const std::string_view> captions) {
  for (std::string_view caption : captions) {
    ui.SetStatusText(std::string(caption));
    ui.ProcessEvents();
    Sleep(kProgrammingStepMs);
  }
}

bool ConfirmRestart(PrinterLink& link, const std::string& failureText) {
  if (!link.ReopenPort()) {
    // The port last used is gone: the printer cannot be asked, so the job fails.
    link.Ui().SetStatusText(failureText);
    return false;
  }
  for (uint8_t b : {uint8_t{0x1D}, uint8_t{0x49}, uint8_t{0x01}}) {
    if (!link.SerialSendByte(b)) {
      // The line named the fault in its message; the label no longer says
      // "Programming".
      link.Ui().SetStatusText(failureText);
      return false;
    }
  }
  if (link.WaitForInput(kRestartAnswerWaitMs) == 0) {
    link.ClosePrinterPort();
    link.Ui().SetStatusText(failureText);
    return false;
  }
  link.Comm().Input();
  if (!link.SerialSendByte(0x1B) || !link.SerialSendByte(0x88)) return false;
  link.ClosePrinterPort();
  return true;
}

}  // namespace kestrova
