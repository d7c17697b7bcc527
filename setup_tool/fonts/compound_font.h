// The compound-word (double-byte) font download of the "Compound Word" page:
// the file name says the character set; the file goes to the printer with
// FS C9 in 256-byte blocks, each with its 16-byte groups rearranged and each
// answered by the printer, and is mirrored into 123.bin as sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataroot/data_root.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

struct CompoundFontFile {
  std::string_view name;     // the file name, compared exactly
  std::string_view charset;  // what the page says it is
  uint8_t fontType;          // the byte after FS C9 0
  size_t length;             // N: the bytes the transfer covers
};

inline constexpr std::array<CompoundFontFile, 4> kCompoundFontFiles = {{
    {"ex_SimplifiedChinese.code", "GB2312", 1, escpos::CompoundFontLength(1)},
    {"ex_TraditionalChinese.code", "Big5", 2, escpos::CompoundFontLength(2)},
    {"ex_JISx0208.code", "JIS X 0208", 3, escpos::CompoundFontLength(3)},
    {"ex_Korean.code", "Korean", 4, escpos::CompoundFontLength(4)},
}};

inline constexpr size_t kCompoundBufferSize = 1100001;
inline constexpr char kMirrorFilePath[] = "C:\\Kestrova\\Codepage Table\\123.bin";
inline constexpr uint32_t kCompoundEntryPauseMs = escpos::kCompoundEntryPauseMs;

inline constexpr char kSelectPortText[] = "Please select port !!";
inline constexpr char kTryConnectingText[] = "Try to Connecting...";
inline constexpr char kCompoundDoneStatus[] = "Status : Updata   100%";
inline constexpr char kCompoundFinishText[] = "Undata Finish !!!!";
inline constexpr char kCompoundSerialOnlyText[] =
    "Compound fonts go to the printer over the serial link only: choose Serial and a COM port.";

// The entry of the file table for a file name (without its folder); nothing
// for any other name, capitals included.
const CompoundFontFile* FindCompoundFontFile(std::string_view fileName);

// N / 100 rounded to the nearest whole number, halves to even.
size_t CompoundProgressStep(size_t n);

// The blocks of a font: the first N + 1 bytes of the file in a zeroed buffer
// of 1,100,001 bytes, cut into 256-byte blocks at every start offset up to N
// (escpos::CompoundBlockCount of them, the last one padded with the buffer's
// zeros), each group of 16 bytes rearranged by the group permutation. The
// mirror file holds them in order.
std::vector<uint8_t> CompoundBlocks(std::span<const uint8_t> fileBytes, size_t n);
// One block's groups rearranged in place: output byte k of a group is input
// byte p(k).
void PermuteGroups(std::span<uint8_t, escpos::kCompoundBlockSize> block);

// The click of com_download with the chosen file (empty: none chosen). The
// JobUi's status label and progress bar stand for com_Label and
// com_ProgressBar.
JobResult DownloadCompoundFont(PrinterLink& link, const tovek::DataRoot& root, const std::string& chosenPath);

}  // namespace kestrova
