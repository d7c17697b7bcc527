#include "setup_tool/firmware/firmware_update.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/raw_file.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"

namespace kestrova {

tovek::Result<std::vector<uint8_t>> ReadFirmwareImage(const std::string& path) {
  auto fail = [&](std::string why) { return tovek::Error{path, {}, std::move(why)}; };
  tovek::RawFile f = tovek::OpenRawFile(path, "rb");
  if (!f) return fail(std::strerror(errno));
  // One byte more than an image tells a longer file from one of the right size.
  std::vector<uint8_t> image(escpos::kFirmwareImageSize + 1);
  const size_t got = std::fread(image.data(), 1, image.size(), f.get());
  if (std::ferror(f.get())) return fail(std::strerror(errno));
  if (got != escpos::kFirmwareImageSize) {
    return fail(got > escpos::kFirmwareImageSize ? "longer than a firmware image of 196608 bytes"
                                         : std::to_string(got) + " bytes; a firmware image is 196608 bytes");
  }
  image.resize(escpos::kFirmwareImageSize);
  return tovek::Result<std::vector<uint8_t>>(std::move(image));
}

JobResult UpdateFirmware(PrinterLink& link, const tovek::DataRoot& root, const std::string& firmwarePath,
                         bool ignoreMalfunction) {
  JobUi& ui = link.Ui();
  if (link.NoPortChosen()) return Failure(FailureKind::NoPort);
  if (!link.IsSerial()) return Fail(ui, FailureKind::NothingDone, kFirmwareSerialOnlyText);
  if (firmwarePath.empty()) return Fail(ui, FailureKind::Refused, kNoFileSelectedText);
  const tovek::Result<std::vector<uint8_t>> image = ReadFirmwareImage(firmwarePath);
  if (!image) return Fail(ui, FailureKind::File, std::string(kFirmwareFileErrorText) + "\n" + image.error().Text());
  std::optional<std::string> key;
  if (!ignoreMalfunction) {
    tovek::Result<std::string> read = ReadProgrammingKey(root);
    if (!read) return Fail(ui, FailureKind::File, read.error().Text());
    key = std::move(*read);
  }

  ui.SetStatusVisible(true);
  ui.SetProgressVisible(true);
  ui.SetProgress(0);
  auto hidden = [&](JobResult r) {
    ui.SetStatusVisible(false);
    ui.SetProgressVisible(false);
    return r;
  };
  if (JobResult r = link.OpenPrinterPort(); r.Failed()) return hidden(r);
  if (key) {
    if (JobResult r = SendDownloadEntry(link, escpos::kEntryFirmware, *key); r.Failed()) return hidden(r);
  }
  if (JobResult r = CheckPrinterAnswer(link); r.Failed()) return r;
  if (JobResult r = SendImageInBlocks(link, *image); r.Failed()) return hidden(r);
  ShowProgrammingWait(ui, kFirmwareProgrammingCaptions);
  if (JobResult r = ConfirmRestart(link, kFirmwareFailureText); r.Failed()) return r;
  ui.SetStatusText(kFirmwareDoneStatus);
  ui.SetProgress(100);
  ui.ProcessEvents();
  ui.Show(kFirmwareFinishText);
  ui.SetStatusVisible(false);
  ui.SetProgressVisible(false);
  return Done();
}

}  // namespace kestrova
