#include "setup_tool/fonts/maintenance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/raw_file.h"
#include "platform/base/replace_file.h"
#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/font_image.h"

namespace kestrova {

JobResult BuildProgrammerImage(const tovek::DataRoot& root, const CodePageTable& table, const std::string& modelName,
                               const std::string& sourcePath, const std::string& outPath) {
  if (sourcePath.empty()) return Failure(FailureKind::NothingDone);
  if (const auto fault = CheckCodePagePositions(table)) return Failure(FailureKind::Refused, *fault);
  const tovek::Result<FontImage> font = BuildFontImage(root, table, modelName);
  if (!font) return Failure(FailureKind::File, font.error().Text());
  const tovek::Result<std::vector<uint8_t>> source = ReadFirmwareImage(sourcePath);
  // The same checks as a firmware file; this tool's own words lead.
  if (!source) return Failure(FailureKind::File, std::string(kFrontFileErrorText) + "\n" + source.error().Text());
  std::string image(reinterpret_cast<const char*>(source->data()), source->size());
  image.append(reinterpret_cast<const char*>(font->data()), font->size());
  std::string what;
  if (tovek::ReplaceFileContent(outPath, image, &what) != 0)
    return Failure(FailureKind::File, "The programmer image cannot be written: " + what);
  return Done();
}

CompareResult CompareFiles(const std::string& path1, const std::string& path2) {
  CompareResult result;
  std::string error;
  tovek::RawFile one = tovek::OpenRawFile(path1, "rb", &error);
  if (!one) {
    result.problem = "Cannot compare: " + error;
    result.unreadable = true;
    return result;
  }
  tovek::RawFile two = tovek::OpenRawFile(path2, "rb", &error);
  if (!two) {
    result.problem = "Cannot compare: " + error;
    result.unreadable = true;
    return result;
  }
  for (uint64_t i = 0;; ++i) {
    const int a = std::fgetc(one.get());
    if (a == EOF) break;
    const int b = std::fgetc(two.get());
    if (b == EOF) {
      result.problem = path2 + " ends at byte 0x" + CompareIndexText(i) + ", before " + path1 + " does";
      break;
    }
    if (a != b) result.differing.push_back(i);
  }
  if (std::ferror(one.get()) || std::ferror(two.get())) {
    result.problem = "Cannot compare: a read failed: " + std::string(std::strerror(errno));
    result.unreadable = true;
  }
  return result;
}

std::string CompareIndexText(uint64_t index) {
  char text[20];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(index));
  return text;
}

}  // namespace kestrova
