#include "setup_tool/fonts/font_image.h"

#include <algorithm>
#include <cstring>

#include "platform/base/replace_file.h"
#include "platform/base/text.h"
#include "platform/parallel/handshake.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"

namespace kestrova {
namespace {

namespace font = escpos::font;

constexpr char kSelfTest[] = "SELF-TEST";

void Put(FontImage& image, size_t offset, std::string_view bytes) {
  std::memcpy(image.data() + offset, bytes.data(), bytes.size());
}

// The model name field: 15 bytes, blank padded.
std::string ModelNameField(std::string_view modelName) {
  std::string field = AnsiBytes(modelName).substr(0, font::kModelNameLength);
  field.resize(font::kModelNameLength, ' ');
  return field;
}

// Reads `count` hexadecimal items into `out` (Font A: two bytes each).
bool ReadItems(ItemReader& items, size_t count, bool fontA, uint8_t* out, size_t* got) {
  for (*got = 0; *got < count; ++*got) {
    const auto item = items.Next();
    if (!item) return false;
    if (fontA) {
      out[2 * *got] = StrToVal(item->substr(std::min<size_t>(2, item->size())));
      out[2 * *got + 1] = StrToVal(item->substr(0, 2));
    } else {
      out[*got] = StrToVal(*item);
    }
  }
  return true;
}

// Over the parallel link the printer cannot answer GS I 1: it runs again
// once it no longer holds BUSY after its programming. Then it prints its test
// page, as over the serial link.
JobResult ConfirmParallelRestart(PrinterLink& link, const std::string& failureText) {
  if (!tovek::WaitUntilNotBusy(LptBase(link.Selection().lpt), kRestartAnswerWaitMs)) {
    link.Ui().SetStatusText(failureText);
    return Failure(FailureKind::NoRestart, failureText);
  }
  if (JobResult r = link.ParallelSendBytes(escpos::PrintTestPage()); r.Failed()) {
    link.Ui().SetStatusText(failureText);
    return r;
  }
  return Done();
}

// A transfer step failed (its message has been shown): the progress display goes.
JobResult Hidden(JobUi& ui, JobResult result) {
  ui.SetStatusVisible(false);
  ui.SetProgressVisible(false);
  return result;
}

}  // namespace

std::string AnsiBytes(std::string_view utf8) {
  const std::u16string wide = tovek::U16FromUtf8(utf8);
  std::string out;
  out.reserve(wide.size());
  for (char16_t c : wide) out += c <= 0xFF ? static_cast<char>(c) : '?';
  return out;
}

tovek::Result<CodePageFont> ParseCodePageFont(std::string_view text, const std::string& fileName) {
  auto fail = [&](std::string why) { return tovek::Error{"Code page file " + fileName, {}, std::move(why)}; };
  CodePageFont font;
  ItemReader items(text);
  if (items.Next() != std::string_view(kFontAMarker)) return fail("its first item is not \"[FONT A]\"");
  size_t got = 0;
  if (!ReadItems(items, kFontAItems, true, font.fontA.data(), &got))
    return fail("it ends after " + std::to_string(got) + " of its 6144 Font A items");
  if (items.Next() != std::string_view(kFontBMarker)) return fail("no \"[FONT B]\" after its 6144 Font A items");
  if (!ReadItems(items, kFontBItems, false, font.fontB.data(), &got))
    return fail("it ends after " + std::to_string(got) + " of its 4352 Font B items");
  return font;
}

tovek::Result<CodePageFont> ReadCodePageFont(const std::string& path) {
  const tovek::Result<std::string> text = ReadTextFile(path);
  if (!text) return text.error().About("Code page file " + text.error().subject);
  return ParseCodePageFont(*text, path);
}

std::array<uint8_t, font::kNameLineText> NameLine(int row, std::string_view name) {
  std::string line = "    CodePage" + std::to_string(row) + " : " + AnsiBytes(name) + " ";
  line.resize(std::max(line.size(), font::kNameLineText), ' ');
  std::array<uint8_t, font::kNameLineText> bytes{};
  std::memcpy(bytes.data(), line.data(), bytes.size());
  return bytes;
}

tovek::Result<FontImage> BuildFontImage(const tovek::DataRoot& root, const CodePageTable& table,
                                        std::string_view modelName) {
  FontImage image{};
  Put(image, font::kMakerText, std::string_view(font::kMakerIdentification, 16));
  const std::string model = ModelNameField(modelName);
  Put(image, font::kHeading1, "   " + model + " " + kSelfTest + "   ");  // then one byte 0
  Put(image, font::kHeading2, "         " + model + " " + kSelfTest + " ");
  for (int r = 0; r < kCodePageRowCount; ++r) {
    const auto line = NameLine(r, table[r].name);
    std::memcpy(image.data() + font::kNameLines + font::kNameLineStride * r, line.data(), line.size());
  }
  for (int r = 0; r < kCodePageRowCount; ++r) {
    const std::string path = root.Resolve(CodePageFilePath(table[r].name)).string();
    const tovek::Result<CodePageFont> cp = ReadCodePageFont(path);
    if (!cp) return cp.error();
    if (r == 0) {
      std::copy(cp->fontA.begin(), cp->fontA.end(), image.begin() + font::kFontARow0);
      std::copy(cp->fontB.begin(), cp->fontB.end(), image.begin() + font::kFontBRow0);
    } else {
      std::copy(cp->fontA.begin() + cp->fontA.size() / 2, cp->fontA.end(),
                image.begin() + font::kFontAUpperRows + font::kFontAUpperStride * (r - 1));
      std::copy(cp->fontB.begin() + cp->fontB.size() / 2, cp->fontB.end(),
                image.begin() + font::kFontBUpperRows + font::kFontBUpperStride * (r - 1));
    }
  }
  for (int r = 0; r < kCodePageRowCount; ++r)
    image[font::kPositions + r] = static_cast<uint8_t>(PositionValue(table[r].position));

  const std::string copy = root.Resolve(kBuildCopyPath).string();
  std::string what;
  if (tovek::ReplaceFileContent(copy, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                                &what) != 0) {
    return tovek::Error{{}, "The font data build copy cannot be written", what};
  }
  return image;
}

size_t ParallelSendIndex(size_t k) { return font::kImageSize - 1 - k; }

JobResult DownloadFontData(PrinterLink& link, const tovek::DataRoot& root, const CodePageTable& table,
                            std::string_view modelName) {
  JobUi& ui = link.Ui();
  if (const auto fault = CheckCodePagePositions(table)) return Fail(ui, FailureKind::Refused, *fault);
  const tovek::Result<FontImage> image = BuildFontImage(root, table, modelName);
  if (!image) return Fail(ui, FailureKind::File, image.error().Text());
  if (link.NoPortChosen()) return Failure(FailureKind::NoPort);
  const auto key = ReadProgrammingKey(root);
  if (!key) return Fail(ui, FailureKind::File, key.error().Text());

  ui.SetStatusVisible(true);
  ui.SetProgressVisible(true);
  ui.SetProgress(0);
  if (link.IsSerial()) {
    if (JobResult r = link.OpenPrinterPort(); r.Failed()) return Hidden(ui, r);
    if (JobResult r = SendDownloadEntry(link, escpos::kEntryFontData, *key); r.Failed()) return Hidden(ui, r);
    if (JobResult r = CheckPrinterAnswer(link); r.Failed()) return r;
    if (JobResult r = SendImageInBlocks(link, *image); r.Failed()) return Hidden(ui, r);
  } else {
    if (JobResult r = link.ParallelSendBytes(escpos::DownloadEntry(escpos::kEntryFontData, *key)); r.Failed())
      return Hidden(ui, r);
    size_t sent = 0, mark = kParallelProgressStep;
    int bar = 0;
    while (sent < image->size()) {
      const size_t before = sent;
      for (int i = 0; i < 4; ++i, ++sent) {
        if (JobResult r = link.ParallelSendByte((*image)[ParallelSendIndex(sent)]); r.Failed()) return Hidden(ui, r);
      }
      if (before > mark) {
        mark += kParallelProgressStep;
        ui.ProcessEvents();
        ui.SetStatusText("Status : Programming    " + std::to_string(bar) + "%");
        if (bar < 100) ui.SetProgress(++bar);
      }
    }
  }
  ShowProgrammingWait(ui, kFontProgrammingCaptions);
  const JobResult restarted = link.IsSerial() ? ConfirmRestart(link, kFontFailureText)
                                              : ConfirmParallelRestart(link, kFontFailureText);
  if (restarted.Failed()) return restarted;
  ui.Show(kFontFinishText);
  ui.SetStatusVisible(false);
  ui.SetProgressVisible(false);
  tovek::FileChangeLock lock;
  if (const tovek::Status locked = LockCodePageTables(root, lock); !locked)
    return Fail(ui, FailureKind::File, "The code page table cannot be saved: " + locked.error().Text());
  if (const tovek::Status saved = WriteCodePageTable(root, table); !saved) {
    return Fail(ui, FailureKind::File, saved.error().Text());
  }
  return Done();
}

}  // namespace kestrova
