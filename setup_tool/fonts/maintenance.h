// The hidden maintenance tools: the programmer image (a firmware source file
// followed by the font data image, for a flash programmer) and the byte by
// byte compare of two files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataroot/data_root.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/shell/job_result.h"

namespace kestrova {

inline constexpr size_t kProgrammerImageSize = 0x40000;
inline constexpr size_t kProgrammerFontOffset = 0x30000;
inline constexpr char kProgrammerImagePath[] = "C:\\Kestrova\\Codepage Table\\output.a79";
inline constexpr char kCompareFile1Path[] = "C:\\Kestrova\\1";
inline constexpr char kCompareFile2Path[] = "C:\\Kestrova\\2";
inline constexpr char kFrontFileErrorText[] = "front file error";

// The click of Command2: CP_Check, BuildFontImage (which rewrites the build
// copy), the source file (exactly 196,608 bytes) and the font image written
// to outPath as 262,144 bytes. Nothing is written when a step fails; its
// kind and message are returned, nothing is shown ("front file error" for a
// source of another length, followed by a line naming it). Empty sourcePath:
// nothing happens (NothingDone).
JobResult BuildProgrammerImage(const tovek::DataRoot& root, const CodePageTable& table,
                                           const std::string& modelName, const std::string& sourcePath,
                                           const std::string& outPath);

// The compare of Command4: every index at which the bytes of file 1 and
// file 2 differ, for every byte of file 1. A file that cannot be read
// (unreadable), or a file 2 that ends before file 1, is reported in problem
// (the indexes up to its end are still compared).
struct CompareResult {
  std::vector<uint64_t> differing;
  std::optional<std::string> problem;
  bool unreadable = false;
};
CompareResult CompareFiles(const std::string& path1, const std::string& path2);

// An index as the compare shows it: hexadecimal, capital digits, no prefix,
// no leading zeros ("1A").
std::string CompareIndexText(uint64_t index);

}  // namespace kestrova
