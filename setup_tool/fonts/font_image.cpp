#include "setup_tool/fonts/font_image.h"

#include <algorithm>
#include <cstring>

#include "platform/base/replace_file.h"
#include "platform/base/text.h"
#include "platform/parallel/parallel_port.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/programming_key_setting.h"

namespace kestrova {
namespace {

namespace font = tovek::font;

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
bool ConfirmParallelRestart(PrinterLink& link, const std::string& failureText) {
  const uint16_t status = LptBase(link.Selection().lpt) + tovek::kStatusRegister;
  const uint32_t start = GetTickCount();
  while ((Inp32(status) & 0x80) == 0) {
    if (GetTickCount() - start > kRestartAnswerWaitMs) {
      link.Ui().SetStatusText(failureText);
      return false;
    }
    Sleep(1);
  }
  if (!link.ParallelSendByte(0x1B) || !link.ParallelSendByte(0x88)) {
    link.Ui().SetStatusText(failureText);
    return false;
  }
  return true;
}

TransferResult Result(TransferOutcome outcome, std::string text) { return {outcome, std::move(text)}; }

// A transfer step failed (its message has been shown): the progress display goes.
TransferResult LinkFailure(PrinterLink& link) {
  link.Ui().SetStatusVisible(false);
  link.Ui().SetProgressVisible(false);
  return Result(TransferOutcome::LinkFailed, link.LastError());
}

}  // namespace

std::string AnsiBytes(std::string_view utf8) {
  const std::u16string wide = tovek::U16FromUtf8(utf8);
  std::string out;
  out.reserve(wide.size());
  for (char16_t c : wide) out += c <= 0xFF ? static_cast<char>(c) : '?';
  return out;
}

std::optional<CodePageFont> ParseCodePageFont(std::string_view text, const std::string& fileName,
                                              std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "Code page file " + fileName + ": " + why;
    return std::nullopt;
  };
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

std::optional<CodePageFont> ReadCodePageFont(const std::string& path, std::string* error) {
  std::string why;
  const auto text = ReadTextFile(path, &why);
  if (!text) {
    if (error) *error = "Code page file " + why;
    return std::nullopt;
  }
  return ParseCodePageFont(*text, path, error);
}

std::array<uint8_t, font::kNameLineText> NameLine(int row, std::string_view name) {
  std::string line = "    CodePage" + std::to_string(row) + " : " + AnsiBytes(name) + " ";
  line.resize(std::max(line.size(), font::kNameLineText), ' ');
  std::array<uint8_t, font::kNameLineText> bytes{};
  std::memcpy(bytes.data(), line.data(), bytes.size());
  return bytes;
}

std::optional<FontImage> BuildFontImage(const tovek::DataRoot& root, const CodePageTable& table,
                                        std::string_view modelName, std::string* error) {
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
    const auto cp = ReadCodePageFont(path, error);
    if (!cp) return std::nullopt;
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
    if (error) *error = "The font data build copy cannot be written: " + what;
    return std::nullopt;
  }
  return image;
}

size_t ParallelSendIndex(size_t k) { return font::kImageSize - 1 - k; }

TransferResult DownloadFontData(PrinterLink& link, const tovek::DataRoot& root, const CodePageTable& table,
                               std::string_view modelName) {
  JobUi& ui = link.Ui();
  if (const auto fault = CheckCodePagePositions(table)) {
    ui.Show(*fault);
    return Result(TransferOutcome::Stopped, *fault);
  }
  std::string error;
  const auto image = BuildFontImage(root, table, modelName, &error);
  if (!image) {
    ui.Show(error);
    return Result(TransferOutcome::Stopped, error);
  }
  if (link.NoPortChosen()) return Result(TransferOutcome::Stopped, "");
  const auto key = ReadProgrammingKey(root, &error);
  if (!key) {
    ui.Show(error);
    return Result(TransferOutcome::Stopped, error);
  }

  ui.SetStatusVisible(true);
  ui.SetProgressVisible(true);
  ui.SetProgress(0);
  if (link.IsSerial()) {
    if (!link.OpenPrinterPort() || !SendDownloadEntry(link, kEntryFontData, *key) || !CheckPrinterAnswer(link) ||
        !SendImageInBlocks(link, *image)) {
      return LinkFailure(link);
    }
  } else {
    for (uint8_t b : {uint8_t{0x1C}, kEntryFontData}) {
      if (!link.ParallelSendByte(b)) return LinkFailure(link);
    }
    for (char c : *key) {
      if (!link.ParallelSendByte(static_cast<uint8_t>(c))) return LinkFailure(link);
    }
    size_t sent = 0, mark = kParallelProgressStep;
    int bar = 0;
    while (sent < image->size()) {
      const size_t before = sent;
      for (int i = 0; i < 4; ++i, ++sent) {
        if (!link.ParallelSendByte((*image)[ParallelSendIndex(sent)])) return LinkFailure(link);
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
  const bool restarted = link.IsSerial() ? ConfirmRestart(link, kFontFailureText)
                                         : ConfirmParallelRestart(link, kFontFailureText);
  if (!restarted) return Result(TransferOutcome::NoRestart, kFontFailureText);
  ui.Show(kFontFinishText);
  ui.SetStatusVisible(false);
  ui.SetProgressVisible(false);
  if (const auto saveError = WriteCodePageTable(root, table)) {
    ui.Show(*saveError);
    return Result(TransferOutcome::Finished, *saveError);
  }
  return Result(TransferOutcome::Finished, kFontFinishText);
}

}  // namespace kestrova
