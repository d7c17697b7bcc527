// Fuzzes the settings record reader: any user_setting gives a record of its
// first 14 bytes (zeros past its end) and a page whose every list index lies
// in its list. Filling a record from that page again keeps bytes 0 and 12 and
// the upper bits of byte 13, clears bytes 6 and 7 and bit 0 of byte 13, and
// shows the same page.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup_tool/settings/settings_record.h"

namespace {

using namespace kestrova;

const tovek::DataRoot& Root() {
  static const tovek::DataRoot root = [] {
    char name[] = "/tmp/kestrova-settings-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return tovek::DataRoot(name);
  }();
  return root;
}

bool SamePage(const SettingsPage& a, const SettingsPage& b) {
  return a.EEPROM_Mode == b.EEPROM_Mode && a.EPPROM_Compound == b.EPPROM_Compound &&
         a.EEPROM_Door_ON == b.EEPROM_Door_ON && a.EEPROM_PaperEnd_ON == b.EEPROM_PaperEnd_ON &&
         a.EEPROM_NearEnd_ON == b.EEPROM_NearEnd_ON && a.EEPROM_Cutter_ON == b.EEPROM_Cutter_ON &&
         a.EEPROM_CD == b.EEPROM_CD && a.EEPROM_Density == b.EEPROM_Density && a.EEPROM_RSBuf == b.EEPROM_RSBuf;
}

template <size_t N>
bool InList(int index, const std::array<const char*, N>&) {
  return index >= 0 && index < static_cast<int>(N);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = Root().Resolve(kUserSettingPath);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  SettingsRecord record;
  std::string error;
  if (!ReadUserSetting(Root(), record, &error)) std::abort();
  for (size_t i = 0; i < kSettingsRecordSize; ++i) {
    if (record.bytes[i] != (i < size ? data[i] : 0)) std::abort();
  }
  const LoadedSettings loaded = PageFromRecord(record);
  const SettingsPage& p = loaded.page;
  if (!InList(p.EEPROM_Mode, kModeItems) || !InList(p.EPPROM_Compound, kCompoundItems) ||
      !InList(p.EEPROM_RSBuf, kRSBufItems) || !InList(p.EEPROM_Density, kDensityItems) ||
      !InList(p.EEPROM_CD, kCDItems) || (!loaded.link.parallel && !InList(loaded.link.sbaudIndex, kSbaudItems)))
    std::abort();

  SettingsRecord filled = record;
  FillRecordFromPage(filled, p, loaded.link.parallel ? kNewBaudStartIndex : loaded.link.sbaudIndex);
  const auto& b = filled.bytes;
  if (b[0] != record.bytes[0] || b[12] != record.bytes[12] || (b[13] & 0xFC) != (record.bytes[13] & 0xFC) ||
      b[6] != 0 || b[7] != 0 || (b[13] & 0x01) != 0)
    std::abort();
  if (!SamePage(PageFromRecord(filled).page, p)) std::abort();
  return 0;
}
