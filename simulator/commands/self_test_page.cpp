/*
 * Builds the text of the self-test page from the printer's state: a centred heading, the firmware,
 * the settings record and the code pages. SelfTestPage gathers these parts in that order and
 * passes each through AddWrapped, so the lines fit the paper width. Font image, settings record
 * and firmware image may each be absent, and every part then has a fallback text. The state is
 * only read, never changed.
 */
#include "simulator/commands/self_test_page.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <sstream>
#include <string_view>

#include "escpos/font_layout.h"

namespace tovek::vprinter {
namespace {

constexpr char kDefaultModel[] = "KX510";
constexpr int kFontADots = 12;
constexpr int kPrintDots58mm = 384;
constexpr int kPrintDots80mm = 576;

// Settings record bytes (index n is byte n).
constexpr size_t kMode = 1, kSpeed = 2, kCutter = 3, kPaperEnd = 4, kNearEnd = 5, kCompound = 8, kGraphicBuffer = 9,
                 kDoor = 10, kDensity = 11, kFlags = 13;
constexpr uint8_t kCutDistanceBit = 0x02;

// The exact size is what makes the fixed offsets into the image valid, so each reader here checks
// this before taking a subspan.
bool HasFontImage(const PrinterState& s) { return s.fontImage.size() == kFontImageSize; }

// The text of an image field: up to its first NUL, blanks at both ends gone
// and runs of blanks made one.
std::string FieldText(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    // Bytes outside printable ASCII become '?', tabs included, so a damaged field still gives one
    // plain line.
    const char c = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
    // Testing for empty text drops leading blanks; at most one trailing blank is left for the loop
    // below.
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One value of a list, or the byte's number when it is none of them.
template <size_t N>
std::string Choice(const char* const (&names)[N], uint8_t value) {
  // N comes from the array itself, so adding a name widens the accepted range.
  return value < N ? names[value] : "value " + std::to_string(value);
}

// Only 1 counts as on; any other byte reads as OFF.
std::string OnOff(uint8_t value) { return value == 1 ? "ON" : "OFF"; }

// Lines of at most `width` characters: a word that does not fit moves to the
// next line, two blanks further in than the text; only a word longer than a
// line is cut.
void AddWrapped(std::vector<std::string>& lines, const std::string& text, size_t width) {
  // The indent must stay below width - 2, or a continuation line would have no room and the
  // cutting loop would never end.
  const size_t lead = text.find_first_not_of(' ');
  if (lead == std::string::npos) {
    lines.push_back("");
    return;
  }
  const std::string continued(lead + 2, ' ');
  std::string line = text.substr(0, lead);
  // A line longer than start already holds a word, so the next one needs a blank before it.
  size_t start = line.size();  // where the line's first word goes
  std::istringstream words(text.substr(lead));
  for (std::string word; words >> word;) {
    if (line.size() > start && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line = continued;
      start = line.size();
    }
    if (line.size() > start) line += ' ';
    // Reached only by the first word of a line. With width 16 and no indent, 40 characters are cut
    // into 16, then 14 after the two blanks, then 10.
    while (line.size() + word.size() > width) {
      const size_t take = width - line.size();
      line += word.substr(0, take);
      word.erase(0, take);
      lines.push_back(line);
      line = continued;
      start = line.size();
    }
    line += word;
  }
  lines.push_back(line);
}

// An odd blank falls on the right: 15 characters in 32 columns get 8 blanks in front. Text too
// wide is returned as it is, for AddWrapped to break.
std::string Centred(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string((width - text.size()) / 2, ' ') + text;
}

std::vector<std::string> SettingsLines(const std::vector<uint8_t>& r) {
  // kFlags is the highest index read, so this one check, at least 14 bytes, covers all the fields
  // below.
  if (r.size() <= kFlags) return {"Settings: none downloaded"};
  static const char* const kModes[] = {"58 mm (2 inch)", "80 mm (3 inch)", "80 mm (emulation mode)"};
  static const char* const kSpeeds[] = {"9600 baud", "19200 baud", "38400 baud", "115200 baud"};
  static const char* const kCompounds[] = {"DISABLE", "Simplified Chinese", "Traditional Chinese", "Japanese",
                                           "Korean"};
  static const char* const kBuffers[] = {"128kB", "2kB", "6kB", "20kB"};
  static const char* const kDensities[] = {"Low", "Normal", "Dark", "Darkest"};
  return {
      "Settings:",
      "  Paper: " + Choice(kModes, r[kMode]),
      "  Serial speed: " + (r[kSpeed] == 0xFF ? std::string("parallel link") : Choice(kSpeeds, r[kSpeed])),
      "  Cutter: " + OnOff(r[kCutter]),
      "  Paper end sensor: " + OnOff(r[kPaperEnd]),
      "  Near-end sensor: " + OnOff(r[kNearEnd]),
      "  Door sensor: " + OnOff(r[kDoor]),
      "  Compound word: " + Choice(kCompounds, r[kCompound]),
      "  Graphic buffer: " + Choice(kBuffers, r[kGraphicBuffer]),
      "  Print density: " + Choice(kDensities, r[kDensity]),
      std::string("  Cut distance: ") + ((r[kFlags] & kCutDistanceBit) ? "Normal" : "Save Paper"),
  };
}

std::string FirmwareLine(const PrinterState& s) {
  // An image of any other size is ignored and only the built-in version is shown.
  if (s.firmwareImage.size() != kFirmwareImageSize) return std::string("Firmware: ") + kFirmwareVersion;
  unsigned sum = 0;
  // The sum is kept to 16 bits, so it always fits the four hex digits printed.
  for (uint8_t b : s.firmwareImage) sum = (sum + b) & 0xFFFF;
  char text[80];
  std::snprintf(text, sizeof text, "Firmware: %s, downloaded image of %zu bytes, sum %04X", kFirmwareVersion,
                s.firmwareImage.size(), sum);
  return text;
}

std::vector<std::string> CodePageLines(const PrinterState& s) {
  if (!HasFontImage(s)) return {"Code pages: none downloaded"};
  using namespace escpos::font;
  const std::span<const uint8_t> image(s.fontImage);
  std::vector<std::string> lines = {"Code pages:"};
  for (int r = 0; r < kCodePageRows; ++r) {
    // Removing the label drops everything through the three-character separator: "CodePage3 :
    // NAME" leaves "NAME". A line without the separator is kept whole.
    std::string name = FieldText(image.subspan(kNameLines + kNameLineStride * static_cast<size_t>(r), kNameLineText));
    // A name line reads "CodePage<r> : <name>".
    if (const size_t colon = name.find(" : "); colon != std::string::npos) name.erase(0, colon + 3);
    // The number shown is the ESC t parameter stored for the row, which need not equal the row
    // index.
    lines.push_back("  ESC t " + std::to_string(image[kPositions + static_cast<size_t>(r)]) + " " + name);
  }
  return lines;
}

}  // namespace

std::string ModelNameOf(const PrinterState& state) {
  // Both a missing image and a blank name field lead to the default model.
  if (!HasFontImage(state)) return kDefaultModel;
  using namespace escpos::font;
  const std::string name =
      FieldText(std::span<const uint8_t>(state.fontImage).subspan(kHeading1ModelName, kModelNameLength));
  return name.empty() ? kDefaultModel : name;
}

int RecordPrintDots(const PrinterState& state) {
  // Only mode 0 means 58 mm; a missing record or any other mode gives 576 dots.
  const bool paper58 = state.settingsRecord.size() > kMode && state.settingsRecord[kMode] == 0;
  return paper58 ? kPrintDots58mm : kPrintDots80mm;
}

std::vector<std::string> SelfTestPage(const PrinterState& state, int printDots) {
  // 384 dots give 32 columns and 576 give 48. The floor of 16 also leaves AddWrapped room beyond
  // its indents.
  const size_t width = static_cast<size_t>(std::max(printDots / kFontADots, 16));
  std::string heading = ModelNameOf(state) + " SELF-TEST";
  if (HasFontImage(state)) {
    // The image holds a heading for each paper: the first for 58 mm paper,
    // the second for 80 mm.
    using namespace escpos::font;
    const std::span<const uint8_t> image(state.fontImage);
    const std::string own = printDots <= kPrintDots58mm ? FieldText(image.subspan(kHeading1, kHeading1Length))
                                                        : FieldText(image.subspan(kHeading2, kHeading2Length));
    // A blank heading in the image keeps the one made from the model name.
    if (!own.empty()) heading = own;
  }
  std::vector<std::string> lines;
  AddWrapped(lines, Centred(heading, width), width);
  lines.push_back("");
  AddWrapped(lines, FirmwareLine(state), width);
  for (const std::string& line : SettingsLines(state.settingsRecord)) AddWrapped(lines, line, width);
  for (const std::string& line : CodePageLines(state)) AddWrapped(lines, line, width);
  return lines;
}

}  // namespace tovek::vprinter
