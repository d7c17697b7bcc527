// The printer settings: the 14-byte settings record kept in user_setting, the
// values of the "Printing Setting" page, their load and their download.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dataroot/data_root.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

inline constexpr size_t kSettingsRecordSize = 14;
inline constexpr char kUserSettingPath[] = "C:\\Kestrova\\user_setting";
inline constexpr char kFlash3Path[] = "C:\\Kestrova\\flash3";

inline constexpr char kDownloadConfirmText[] = "Are you sure to download setting to Printer ?";
inline constexpr char kDownloadConfirmTitle[] = "Download";
inline constexpr char kDownloadFinishText[] = "Download Finish !!";

// Record byte 2 value that selects the parallel link when loaded.
inline constexpr uint8_t kParallelLinkSpeed = 0xFF;

struct SettingsRecord {
  std::array<uint8_t, kSettingsRecordSize> bytes{};
};

// Items of the page's lists, index 0 first; only the index is stored or sent.
inline constexpr std::array<const char*, 3> kModeItems = {"2 inch", "3 inch", "Epson Emulation"};
inline constexpr std::array<const char*, 4> kNewBaudItems = {"9600.n.8,1", "19200,n,8,1", "38400,n,8,1",
                                                             "115200,n,8,1"};
inline constexpr int kNewBaudStartIndex = 3;
inline constexpr std::array<const char*, 5> kCompoundItems = {"DISABLE", "Simplified Chinese",
                                                              "Traditional Chinese", "Japanese", "Korean"};
inline constexpr std::array<const char*, 4> kRSBufItems = {"128kB", "  2kB", "  6kB", " 20kB"};
inline constexpr std::array<const char*, 4> kDensityItems = {"Low", "Normal", "Dark", "Darkest"};
inline constexpr std::array<const char*, 2> kCDItems = {"Save Paper", "Normal"};

// The values the page shows, named after its controls. A pair is ON when the
// ON option is set. NewBaud is not part of it: it is never loaded from the
// record (the window keeps its own NewBaud selection, start index 3).
struct SettingsPage {
  int EEPROM_Mode = 0;
  int EPPROM_Compound = 0;
  bool EEPROM_Door_ON = false;
  bool EEPROM_PaperEnd_ON = false;
  bool EEPROM_NearEnd_ON = false;
  bool EEPROM_Cutter_ON = false;
  int EEPROM_CD = 0;
  int EEPROM_Density = 0;
  int EEPROM_RSBuf = 0;
};

// What loading the record does to the link selection: byte 2 = 0xFF selects
// the parallel option; otherwise PortSelect_Serial with Sbaud at sbaudIndex.
struct LoadedLink {
  bool parallel = false;
  int sbaudIndex = 0;
};

struct LoadedSettings {
  SettingsPage page;
  LoadedLink link;
};

// The EEPROM_Mode Click reaction: "2 inch" sets the near-end pair OFF,
// "3 inch" and "Epson Emulation" set it ON.
bool NearEndOnForMode(int modeIndex);

// The dots a printed line holds in a printer mode: "2 inch" 384 (58 mm
// paper), the others 576 (80 mm paper).
inline constexpr int kPrintArea58mmDots = 384;
inline constexpr int kPrintArea80mmDots = 576;
inline int PrintAreaDots(int modeIndex) { return modeIndex == 0 ? kPrintArea58mmDots : kPrintArea80mmDots; }

// Reads user_setting (created empty when missing; a file that is there needs
// read access only) into the record; bytes the file does not hold read as 0.
// False with "Cannot read user_setting (path): reason" in *error when the
// file cannot be opened or read (the record then holds zeros).
bool ReadUserSetting(const tovek::DataRoot& root, SettingsRecord& record, std::string* error = nullptr);
// Changes the stored record under the lock of user_setting
// (tovek::FileChangeLock): reads the record as stored now into `record` (a
// missing file reads as zeros), lets change(record, bytes the file holds)
// change it, and writes the 14 bytes back in place at offsets 0..13 (what
// follows stays). False with the reason naming the file (and the program
// holding the lock when it cannot be had within 10 s).
bool ChangeUserSetting(const tovek::DataRoot& root, SettingsRecord& record,
                       const std::function<void(SettingsRecord&, size_t)>& change, std::string* error = nullptr);
// Writes the 14 bytes in place at offsets 0..13 (what follows stays).
bool WriteUserSetting(const tovek::DataRoot& root, const SettingsRecord& record,
                      std::string* error = nullptr);

// The page and link values a record shows. An ON/OFF byte is ON only when it
// is exactly 1; a list index outside its list shows index 0.
LoadedSettings PageFromRecord(const SettingsRecord& record);

// The loader run whenever page 0 is shown: ReadUserSetting, then
// PageFromRecord into *loaded. A user_setting that cannot be read stops it
// with its message (File): nothing is shown from it, *loaded is left alone.
JobResult LoadSettings(const tovek::DataRoot& root, SettingsRecord& record, JobUi& ui, LoadedSettings* loaded);

// Fills the record from the page and the NewBaud index (bytes 0 and 12 and
// bits 2..7 of byte 13 stay as loaded; bytes 6, 7 become 0; bit 0 of byte 13
// is cleared, bit 1 follows EEPROM_CD).
void FillRecordFromPage(SettingsRecord& record, const SettingsPage& page, int newBaudIndex);

// The first two bytes of flash3, or nothing with a message text in *error.
std::optional<std::array<uint8_t, 2>> ReadFlash3(const tovek::DataRoot& root, std::string* error = nullptr);

// What a settings download sets: the page and the NewBaud index.
struct SettingsChoice {
  SettingsPage page;
  int newBaudIndex = kNewBaudStartIndex;
};
// Works the choice out from the record as stored when the download writes it
// and the number of bytes the file holds, so what another program stored
// meanwhile is what the choice changes.
using ChooseSettings = std::function<SettingsChoice(const SettingsRecord& stored, size_t storedLength)>;

// The "Download Setting To Printer" job: asks the confirmation ("Download"
// title) through the link's JobUi; under the lock of user_setting reads the
// record as stored, fills it from the choice and writes it back
// (ChangeUserSetting; `record` then holds it, *newBaudIndex the choice's
// index); reads flash3 and the programming key, then sends FS C6, the key,
// the two flash3 bytes and record bytes 1..13 with the answers the protocol
// expects, closes the port and shows "Download Finish !!"; the caller then
// selects the NewBaud index in Sbaud. Every failure shows its message and
// returns its result; user_setting stays written.
JobResult DownloadSettings(PrinterLink& link, const tovek::DataRoot& root, SettingsRecord& record,
                           const ChooseSettings& choose, int* newBaudIndex = nullptr);
// The same with the page's values and NewBaud index as the window shows them.
JobResult DownloadSettings(PrinterLink& link, const tovek::DataRoot& root, SettingsRecord& record,
                           const SettingsPage& page, int newBaudIndex);

}  // namespace kestrova
