#include "setup_tool/firmware/firmware_update.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/raw_file.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"

namespace kestrova {

std::optional<std::vector<uint8_t>> ReadFirmwareImage(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = std::string(kFirmwareFileErrorText) + "\n" + path + ": " + why;
    return std::nullopt;
  };
  tovek::RawFile f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail(std::strerror(errno));
  // One byte more than an image tells a longer file from one of the right size.
  std::vector<uint8_t> image(kFirmwareImageSize + 1);
  const size_t got = std::fread(image.data(), 1, image.size(), f.get());
  if (std::ferror(f.get())) return fail(std::strerror(errno));
  if (got != kFirmwareImageSize) {
    return fail(got > kFirmwareImageSize ? "longer than a firmware image of 196608 bytes"
                                         : std::to_string(got) + " bytes; a firmware image is 196608 bytes");
  }
  image.resize(kFirmwareImageSize);
  return image;
}

TransferResult UpdateFirmware(PrinterLink& link, const tovek::DataRoot& root, const std::string& firmwarePath,
                             bool ignoreMalfunction) {
  JobUi& ui = link.Ui();
  if (link.Selection().SPort == 0 && link.IsSerial()) return {TransferOutcome::Stopped, ""};
  if (!link.IsSerial()) {
    ui.Show(kFirmwareSerialOnlyText);
    return {TransferOutcome::Stopped, kFirmwareSerialOnlyText};
  }
  if (firmwarePath.empty()) {
    ui.Show(kNoFileSelectedText);
    return {TransferOutcome::Stopped, kNoFileSelectedText};
  }
  std::string error;
  const auto image = ReadFirmwareImage(firmwarePath, &error);
  if (!image) {
    ui.Show(error);
    return {TransferOutcome::Stopped, error};
  }
  std::optional<std::string> key;
  if (!ignoreMalfunction) {
    key = ReadProgrammingKey(root, &error);
    if (!key) {
      ui.Show(error);
      return {TransferOutcome::Stopped, error};
    }
  }

  ui.SetStatusVisible(true);
  ui.SetProgressVisible(true);
  ui.SetProgress(0);
  if (!link.OpenPrinterPort() || (key && !SendDownloadEntry(link, kEntryFirmware, *key)) ||
      !CheckPrinterAnswer(link) || !SendImageInBlocks(link, *image)) {
    ui.SetStatusVisible(false);
    ui.SetProgressVisible(false);
    return {TransferOutcome::LinkFailed, link.LastError()};
  }
  ShowProgrammingWait(ui, kFirmwareProgrammingCaptions);
  if (!ConfirmRestart(link, kFirmwareFailureText)) return {TransferOutcome::NoRestart, kFirmwareFailureText};
  ui.SetStatusText(kFirmwareDoneStatus);
  ui.SetProgress(100);
  ui.ProcessEvents();
  ui.Show(kFirmwareFinishText);
  ui.SetStatusVisible(false);
  ui.SetProgressVisible(false);
  return {TransferOutcome::Finished, kFirmwareFinishText};
}

}  // namespace kestrova
