#include "setup_tool/settings/settings_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/base/file_lock.h"
#include "platform/base/raw_file.h"
#include "platform/base/replace_file.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"

namespace kestrova {

using tovek::RawFile;

namespace {

int IndexOr0(uint8_t value, size_t count) { return value < count ? value : 0; }

}  // namespace

bool NearEndOnForMode(int modeIndex) { return modeIndex != 0; }

bool ReadUserSetting(const tovek::DataRoot& root, SettingsRecord& record, std::string* error) {
  record.bytes.fill(0);
  const auto path = root.Resolve(kUserSettingPath);
  auto fail = [&](int why) {
    record.bytes.fill(0);
    if (error) *error = "Cannot read user_setting (" + path.string() + "): " + std::strerror(why);
    return false;
  };
  RawFile f = tovek::OpenReadingCreating(path, nullptr);
  if (!f) return fail(errno);
  for (size_t i = 0; i < kSettingsRecordSize; ++i) {
    const int c = std::fgetc(f.get());
    if (c == EOF) {
      if (std::ferror(f.get())) return fail(errno);
      break;
    }
    record.bytes[i] = static_cast<uint8_t>(c);
  }
  return true;
}

bool ChangeUserSetting(const tovek::DataRoot& root, SettingsRecord& record,
                       const std::function<void(SettingsRecord&, size_t)>& change, std::string* error) {
  const auto path = root.Resolve(kUserSettingPath);
  tovek::FileChangeLock lock;
  if (const tovek::Status locked = lock.Acquire(path.string()); !locked) {
    if (error) *error = locked.error().Text();
    return false;
  }
  // The record replaces the file's first bytes and what follows them stays
  // (up to a bound no settings file reaches); the file is replaced whole, so a
  // link at its place is never written through.
  constexpr size_t kKeptBound = 65536;
  std::string content;
  if (RawFile f = tovek::OpenRawFile(path, "rb")) {
    content.resize(kKeptBound + 1);
    content.resize(std::fread(content.data(), 1, content.size(), f.get()));
    if (std::ferror(f.get())) {
      if (error) *error = path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (content.size() > kKeptBound) {
      if (error) *error = path.string() + ": longer than " + std::to_string(kKeptBound) +
                          " bytes; a settings file holds a record of " + std::to_string(kSettingsRecordSize);
      return false;
    }
  } else if (errno != ENOENT) {
    if (error) *error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  record.bytes.fill(0);
  std::copy_n(content.begin(), std::min(content.size(), record.bytes.size()), record.bytes.begin());
  change(record, content.size());
  content.replace(0, std::min(content.size(), record.bytes.size()),
                  reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  return tovek::ReplaceFileContent(path.string(), content, error) == 0;
}

bool WriteUserSetting(const tovek::DataRoot& root, const SettingsRecord& record, std::string* error) {
  SettingsRecord written;
  return ChangeUserSetting(root, written, [&](SettingsRecord& stored, size_t) { stored = record; }, error);
}

LoadedSettings PageFromRecord(const SettingsRecord& record) {
  const auto& b = record.bytes;
  LoadedSettings loaded;
  if (b[2] == kParallelLinkSpeed) {
    loaded.link.parallel = true;
  } else {
    loaded.link.sbaudIndex = IndexOr0(b[2], kNewBaudItems.size());
  }
  SettingsPage& p = loaded.page;
  p.EEPROM_Mode = IndexOr0(b[1], kModeItems.size());
  p.EEPROM_Cutter_ON = b[3] == 1;
  p.EEPROM_PaperEnd_ON = b[4] == 1;
  p.EEPROM_NearEnd_ON = b[5] == 1;
  p.EPPROM_Compound = IndexOr0(b[8], kCompoundItems.size());
  p.EEPROM_RSBuf = IndexOr0(b[9], kRSBufItems.size());
  p.EEPROM_Door_ON = b[10] == 1;
  p.EEPROM_Density = IndexOr0(b[11], kDensityItems.size());
  p.EEPROM_CD = (b[13] >> 1) & 1;
  return loaded;
}

JobResult LoadSettings(const tovek::DataRoot& root, SettingsRecord& record, JobUi& ui, LoadedSettings* loaded) {
  std::string error;
  if (!ReadUserSetting(root, record, &error)) return Fail(ui, FailureKind::File, error);
  *loaded = PageFromRecord(record);
  return Done();
}

void FillRecordFromPage(SettingsRecord& record, const SettingsPage& page, int newBaudIndex) {
  auto& b = record.bytes;
  b[1] = static_cast<uint8_t>(page.EEPROM_Mode);
  b[2] = static_cast<uint8_t>(newBaudIndex);
  b[3] = page.EEPROM_Cutter_ON ? 1 : 0;
  b[4] = page.EEPROM_PaperEnd_ON ? 1 : 0;
  b[5] = page.EEPROM_NearEnd_ON ? 1 : 0;
  b[6] = 0;
  b[7] = 0;
  b[8] = static_cast<uint8_t>(page.EPPROM_Compound);
  b[9] = static_cast<uint8_t>(page.EEPROM_RSBuf);
  b[10] = page.EEPROM_Door_ON ? 1 : 0;
  b[11] = static_cast<uint8_t>(page.EEPROM_Density);
  b[13] = static_cast<uint8_t>(b[13] & ~0x01);
  if (page.EEPROM_CD != 0) {
    b[13] = static_cast<uint8_t>(b[13] | 0x02);
  } else {
    b[13] = static_cast<uint8_t>(b[13] & ~0x02);
  }
}

std::optional<std::array<uint8_t, 2>> ReadFlash3(const tovek::DataRoot& root, std::string* error) {
  const auto path = root.Resolve(kFlash3Path);
  RawFile f = tovek::OpenRawFile(path, "rb");
  if (!f) {
    const int why = errno;
    if (error) *error = "Cannot read flash3 (" + path.string() + "): " + std::strerror(why);
    return std::nullopt;
  }
  std::array<uint8_t, 2> bytes{};
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
  if (got != bytes.size()) {
    if (error) {
      *error = "flash3 (" + path.string() + ") holds " + std::to_string(got) +
               " byte(s); it must hold 2 bytes";
    }
    return std::nullopt;
  }
  return bytes;
}

JobResult DownloadSettings(PrinterLink& link, const tovek::DataRoot& root, SettingsRecord& record,
                           const ChooseSettings& choose, int* newBaudIndex) {
  JobUi& ui = link.Ui();
  if (!ui.Confirm(kDownloadConfirmText, kDownloadConfirmTitle)) return Failure(FailureKind::Cancelled);
  std::string error;
  const bool written = ChangeUserSetting(
      root, record,
      [&](SettingsRecord& stored, size_t storedLength) {
        const SettingsChoice choice = choose(stored, storedLength);
        FillRecordFromPage(stored, choice.page, choice.newBaudIndex);
        if (newBaudIndex) *newBaudIndex = choice.newBaudIndex;
      },
      &error);
  if (!written) return Fail(ui, FailureKind::File, "Cannot write user_setting: " + error);
  const auto flash3 = ReadFlash3(root, &error);
  if (!flash3) return Fail(ui, FailureKind::File, error);
  const auto key = ReadProgrammingKey(root);
  if (!key) return Fail(ui, FailureKind::File, key.error().Text());
  if (JobResult r = link.OpenPrinterPort(); r.Failed()) return r;
  if (JobResult r = SendDownloadEntry(link, escpos::kEntrySettings, *key); r.Failed()) return r;
  if (JobResult r = CheckPrinterAnswer(link); r.Failed()) return r;
  for (uint8_t b : *flash3) {
    if (JobResult r = link.SerialSendByte(b); r.Failed()) return r;
    if (JobResult r = CheckPrinterAnswer(link); r.Failed()) return r;
  }
  for (size_t n = 1; n <= escpos::kSettingsBytes; ++n) {
    if (JobResult r = link.SerialSendByte(record.bytes[n]); r.Failed()) return r;
    if (n <= escpos::kLastAnsweredSettingsByte) {
      if (JobResult r = CheckPrinterAnswer(link); r.Failed()) return r;
    }
  }
  link.ClosePrinterPort();
  ui.Show(kDownloadFinishText);
  return Done();
}

JobResult DownloadSettings(PrinterLink& link, const tovek::DataRoot& root, SettingsRecord& record,
                           const SettingsPage& page, int newBaudIndex) {
  return DownloadSettings(link, root, record, [&](const SettingsRecord&, size_t) {
    return SettingsChoice{page, newBaudIndex};
  });
}

}  // namespace kestrova
