// The font data image: the single-byte fonts of the six code pages of the
// table, their names and ESC t numbers and the model name in the printer's
// 64 KB font memory (layout: escpos/font_layout.h, docs/FONTS.md),
// built from the code page font files (*.CP) and downloaded with FS C7.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escpos/font_layout.h"
#include "platform/dataroot/data_root.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/shell/job_result.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

inline constexpr size_t kFontAItems = 6144;
inline constexpr size_t kFontBItems = 4352;
inline constexpr char kFontAMarker[] = "[FONT A]";
inline constexpr char kFontBMarker[] = "[FONT B]";
inline constexpr char kBuildCopyPath[] = "C:\\Kestrova\\Codepage Table\\test";

using FontImage = std::array<uint8_t, escpos::font::kImageSize>;

// The fonts of one code page font file, in image byte order.
struct CodePageFont {
  std::array<uint8_t, kFontAItems * 2> fontA{};  // 256 characters x 48 bytes
  std::array<uint8_t, kFontBItems> fontB{};      // 256 characters x 17 bytes
};

// Reads a code page font file's text: "[FONT A]", 6144 Font A items (each
// stored as the value of its third and fourth characters, then that of its
// first two), "[FONT B]", 4352 Font B items. A refusal names `fileName`
// ("Code page file NAME") when a marker is missing or the items run out.
tovek::Result<CodePageFont> ParseCodePageFont(std::string_view text, const std::string& fileName);
// The same for a file (a missing file is named so too).
tovek::Result<CodePageFont> ReadCodePageFont(const std::string& path);

// The name line of a row: "    CodePage<r> : <name>" blank padded to 30 bytes.
std::array<uint8_t, escpos::font::kNameLineText> NameLine(int row, std::string_view name);

// Text as the bytes the printer stores: characters up to U+00FF as their code
// (the ANSI code of the Latin characters), others as '?'.
std::string AnsiBytes(std::string_view utf8);

// BuildFontImage: the whole image from the table, the code page font files
// of its rows (read from the folder "Codepage Table" of the data root) and the
// model name, then the build copy file "test" replaced with it. A failure
// names the file at fault: a code page font file that is missing or
// malformed (the build copy then stays as it was), or the build copy that
// cannot be written.
tovek::Result<FontImage> BuildFontImage(const tovek::DataRoot& root, const CodePageTable& table,
                                        std::string_view modelName);

inline constexpr char kFontFinishText[] = "Undata Finish !!";
inline constexpr char kFontFailureText[] = "Status : Updata Font Error!!";

// The parallel transfer's progress mark step (bytes).
inline constexpr size_t kParallelProgressStep = 655;

// The click of Font_Updata: CP_Check, BuildFontImage, then the download over
// the link's kind: serial FS C7, key, answer, the image in 100 blocks;
// parallel FS C7 and key, then the image from its last byte to its first in
// groups of four, no answer awaited. Then the programming wait (6 s) and the
// restart check; on success "Undata Finish !!" and the code page table file is
// written from the table. The JobUi's status label and progress bar stand for
// Font_Label and Font_ProgressBar.
JobResult DownloadFontData(PrinterLink& link, const tovek::DataRoot& root, const CodePageTable& table,
                               std::string_view modelName);

// The order in which the parallel link sends the image: indexes from 0xFFFF
// down to 0, four a group.
size_t ParallelSendIndex(size_t k);

}  // namespace kestrova
