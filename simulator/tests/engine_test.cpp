// The protocol engine on its own: the command table, the log lines and print
// state of the commands the toolkit sends, real-time commands, stalled
// commands, bounded memory and robustness against arbitrary input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "escpos/download.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"
#include "simulator/commands/command_table.h"
#include "simulator/fixture/capture.h"
#include "simulator/printer_engine.h"

namespace tovek::vprinter {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes B(const escpos::Sequence& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kStatusRequest{0x10, 0x04, 0x01};
const Bytes kPrinterIdRequest{0x1D, 0x49, 0x01};

std::string RowName(const CommandRow& row) {
  std::string name = CommandMnemonic(row.prefix, row.code);
  if (row.selector.used) name += " [" + std::to_string(row.selector.lo1) + "]";
  return name + " (" + row.name + ")";
}

// Every row's length rule against its sample: the sample is one whole
// command, no shorter piece of it is, and the sample finds its own row (a
// form shorter than its siblings' selector, such as a bare ESC 4, once the
// byte after it is in, or alone as the form without one).
TEST(CommandTable, EveryRowsLengthRuleFitsItsSample) {
  std::set<std::tuple<int, int, int>> keys;
  for (const CommandRow& row : CommandTable()) {
    SCOPED_TRACE(RowName(row));
    const Bytes sample = B(row.sample);
    ASSERT_FALSE(sample.empty()) << "every row has a sample";
    EXPECT_EQ(sample[0], row.prefix);
    auto length = CommandLength(row, sample);
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(*length, sample.size());
    for (size_t n = 0; n < sample.size(); ++n) {
      EXPECT_FALSE(CommandLength(row, std::span(sample).first(n)).has_value()) << n << " bytes";
    }
    auto found = FindCommand(sample);
    if (!found) {
      EXPECT_EQ(FormWithoutSelector(sample), &row);
      found = FindCommand(Cat({sample, B("A")}));
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, &row) << "another row takes this sample";
    // One row per prefix, code and selector value.
    for (int v = 0; v < 256; ++v) {
      if (row.selector.used && !row.selector.Matches(static_cast<uint8_t>(v))) continue;
      if (!row.selector.used && v > 0) break;
      EXPECT_TRUE(keys.insert({row.prefix, row.code, row.selector.used ? v : -1}).second) << "value " << v;
    }
  }
}

// The engine takes every sample as one command of its row: a printer ID
// request after it is answered, and the log shows the command by its name.
TEST(CommandTable, EngineParsesEverySampleAsItsRow) {
  for (const CommandRow& row : CommandTable()) {
    SCOPED_TRACE(RowName(row));
    PrinterEngine engine({});
    engine.Receive(B(row.sample));
    if (engine.InDownloadMode()) continue;  // the entry commands: the download takes what follows
    engine.Receive(kPrinterIdRequest);
    const Bytes answers = engine.TakeAnswers(true);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), 0x20);
    const auto lines = engine.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind("GS I 1 (transmit printer ID) -> 0x20", 0), 0u) << lines.back();
    const std::string mnemonic = CommandMnemonic(row.prefix, row.code);
    EXPECT_EQ(lines.front().rfind(mnemonic, 0), 0u) << lines.front();
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
      EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
      EXPECT_EQ(line.rfind("text", 0), std::string::npos) << line;
    }
  }
}

struct LogCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> lines;
};

class EngineLog : public ::testing::TestWithParam<LogCase> {};

// The log names every command the toolkit's print methods, barcodes, bitmaps
// and logos send, with its parameters and meaning.
TEST_P(EngineLog, NamesTheCommand) {
  PrinterEngine engine({});
  engine.Receive(GetParam().bytes);
  EXPECT_EQ(engine.LogLines(), GetParam().lines);
}

Bytes NvImages(std::initializer_list<std::pair<int, int>> dots) {
  Bytes b{0x1C, 0x71, static_cast<uint8_t>(dots.size())};
  for (auto [w, h] : dots) {
    const int x = w / 8, y = h / 8;
    b.insert(b.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                       static_cast<uint8_t>(y >> 8)});
    b.insert(b.end(), static_cast<size_t>(8 * x * y), 0x5A);
  }
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EngineLog,
    ::testing::Values(
        LogCase{"StyleReset",
                {0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00},
                {"GS ! 0 (character size: width 1, height 1)", "ESC G 0 (double-strike off)",
                 "ESC - 0 (underline off)", "GS B 0 (reverse printing off)"}},
        LogCase{"PrintNormalStart",
                {0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02, 0x1B, 0x21, 0x01, 0x1D, 0x4C, 0x00, 0x00},
                {"ESC = 1 (select peripheral device: on)",
                 "DLE ENQ 2 (real-time request: recover from an error, buffers cleared)",
                 "ESC ! 1 (select print mode: font B)", "GS L 0 0 (left margin)"}},
        LogCase{"Styles",
                {0x1B, 0x47, 0x01, 0x1B, 0x2D, 0x02, 0x1D, 0x42, 0x01, 0x1B, 0x61, 0x02, 0x1D, 0x21, 0x10, 0x1B,
                 0x21, 0x30, 0x1B, 0x56, 0x01, 0x1B, 0x7B, 0x00, 0x1B, 0x33, 0x3C},
                {"ESC G 1 (double-strike on)", "ESC - 2 (underline 2-dot)", "GS B 1 (reverse printing on)",
                 "ESC a 2 (right-justify)", "GS ! 16 (character size: width 2, height 1)",
                 "ESC ! 48 (select print mode: font A, double height, double width)",
                 "ESC V 1 (90-degree rotation on)", "ESC { 0 (upside-down printing off)",
                 "ESC 3 60 (set line spacing)"}},
        LogCase{"TextAndFeeds",
                {'T', 'o', 't', 'a', 'l', ' ', '"', '5', '"', 0x0A, 0x0A, 0x1B, 0x64, 0x03, 0x1B, 0x4A, 0x32, 0x01},
                {"text \"Total \\\"5\\\"\"", "LF (print and line feed) x2", "ESC d 3 (print and feed lines)",
                 "ESC J 50 (print and feed)", "0x01 (control byte)"}},
        LogCase{"CodePageText",
                Cat({{0x1B, 0x74, 0x02}, B("caf\x82 \x9C"), {0x1B, 0x74, 0x63}, B("\x82")}),
                {"ESC t 2 (select character code table)", "text \"caf\u00e9 \u00a3\"",
                 "ESC t 99 (select character code table)", "text \"\\x82\""}},
        LogCase{"Cuts",
                {0x1D, 0x56, 0x42, 0x5A, 0x1D, 0x56, 0x01, 0x1B, 0x69, 0x1D, 0x56, 0x07},
                {"GS V 66 90 (feed and cut)", "GS V 1 (partial cut)", "ESC i (cut)", "GS V 7 (cut: no such mode)"}},
        LogCase{"Barcodes",
                Cat({{0x1D, 0x68, 0x32, 0x1D, 0x77, 0x05, 0x1D, 0x48, 0x02},
                     {0x1D, 0x6B, 0x43, 0x0D}, B("4902720005074"),
                     {0x1D, 0x6B, 0x49, 0x06}, B("{BTEST"),
                     {0x1D, 0x6B, 0x04}, B("A-1"), {0x00},
                     {0x1D, 0x6B, 0x69}}),
                {"GS h 50 (barcode height)", "GS w 5 (barcode module width)", "GS H 2 (barcode text position)",
                 "GS k 67 13 (print barcode EAN-13: \"4902720005074\")",
                 "GS k 73 6 (print barcode CODE128: \"{BTEST\")", "GS k 4 (print barcode CODE39: \"A-1\")",
                 "GS k 105 (print barcode: no such type, no data)"}},
        LogCase{"NvImages",
                Cat({NvImages({{384, 96}, {200, 80}, {64, 64}}), {0x1C, 0x70, 0x02, 0x00, 0x1C, 0x70, 0x04, 0x00}}),
                {"FS q 3 images (384x96, 200x80, 64x64)", "FS p 2 0 (print NV image 2)",
                 "FS p 4 0 (print NV image 4: no such image)"}},
        LogCase{"BitImages",
                Cat({{0x1D, 0x2F, 0x00, 0x1D, 0x2A, 0x02, 0x01}, Bytes(16, 0x81), {0x1D, 0x2F, 0x03, 0x1D, 0x2F, 0x32},
                     {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00}, Bytes(6, 0xFF),
                     {0x1B, 0x2A, 0x21, 0x02, 0x00}, Bytes(6, 0x0F)}),
                {"GS / 0 (print downloaded bit image, normal size: no downloaded bit image)",
                 "GS * 2 1 (define downloaded bit image, 16 x 8 dots)",
                 "GS / 3 (print downloaded bit image, quadruple size, 16 x 8 dots)",
                 "GS / 50 (print downloaded bit image, double height, 16 x 8 dots)",
                 "GS v 0 0 2 0 3 0 (print raster image, 16 x 3 dots)", "ESC * 33 2 0 (bit image, 2 dots wide)"}},
        LogCase{"TransactionPrint",
                {0x1B, 0x52, 0x00, 0x1B, 0x74, 0x00, 0x1D, 0x62, 0x01, 0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '0',
                 '0', '0', '1'},
                {"ESC R 0 (select international character set)", "ESC t 0 (select character code table)",
                 "GS b 1 (smoothing on)",
                 "GS ( H 6 0 48 48 48 48 48 49 (process-id response request, process id \"0001\") -> 0x37 -> 0x22 "
                 "-> 0x30 -> 0x30 -> 0x30 -> 0x31 -> 0x00"}},
        LogCase{"DrawerAndStatus",
                {0x1B, 0x70, 0x00, 0x19, 0xFA, 0x10, 0x04, 0x01, 0x10, 0x14, 0x01, 0x00, 0x01, 0x1D, 0x72, 0x02},
                {"ESC p 0 25 250 (generate pulse, drawer opens)",
                 "DLE EOT 1 (transmit real-time status, drawer open) -> 0x12",
                 "DLE DC4 1 0 1 (drawer pulse, drawer opens)", "GS r 2 (transmit status) -> 0x00"}},
        LogCase{"GraphicsAndUnknown",
                {0x1D, 0x38, 0x4C, 0x02, 0x00, 0x00, 0x00, 0x30, 0x32, 0x1B, 0x34, 0x01, 0x1C, 0x28, 0x41, 0x02,
                 0x00, 0x30, 0x00, 0x1D, 0x7F, 0x1B, 0x42, 0x02, 0x01, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06},
                {"GS 8 L 2 0 0 0 48 50 (graphics: print the graphics buffer)", "ESC 4 1 (italic on)",
                 "FS ( A 2 0 48 0 (double-byte character style)", "GS 0x7F (unknown command)",
                 "ESC B 2 1 (sound the buzzer)", "GS ( k 3 0 49 67 6 (QR Code: module size 6 dots)"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StateCase {
  const char* name;
  Bytes bytes;
  std::function<void(PrintState&)> expect;  // applied to the default state
};

class EnginePrintState : public ::testing::TestWithParam<StateCase> {};

// The print state follows the commands, as a renderer reads it.
TEST_P(EnginePrintState, FollowsTheCommands) {
  PrinterEngine engine({});
  engine.Receive(GetParam().bytes);
  PrintState expected;
  GetParam().expect(expected);
  EXPECT_EQ(engine.State().print, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EnginePrintState,
    ::testing::Values(
        StateCase{"PrintMode", {0x1B, 0x21, 0xB9},
                  [](PrintState& s) {
                    s.printMode = 0xB9, s.font = 1, s.emphasized = true, s.heightScale = 2, s.widthScale = 2;
                    s.underline = 1;
                  }},
        StateCase{"SizeJustifyFont", {0x1D, 0x21, 0x21, 0x1B, 0x61, 0x31, 0x1B, 0x4D, 0x01},
                  [](PrintState& s) { s.widthScale = 3, s.heightScale = 2, s.justification = 1, s.font = 1; }},
        StateCase{"LinesAndMargins",
                  {0x1B, 0x33, 0x3C, 0x1D, 0x4C, 0x10, 0x01, 0x1D, 0x50, 0xCB, 0xCB, 0x1D, 0x57, 0x00, 0x02},
                  [](PrintState& s) {
                    s.defaultLineSpacing = false, s.lineSpacing = 60, s.leftMargin = 0x110;
                    s.motionX = 0xCB, s.motionY = 0xCB, s.printAreaWidth = 0x200;
                  }},
        StateCase{"Attributes",
                  {0x1B, 0x45, 0x01, 0x1B, 0x47, 0x01, 0x1B, 0x2D, 0x32, 0x1D, 0x42, 0x01, 0x1B, 0x56, 0x01, 0x1B,
                   0x7B, 0x01},
                  [](PrintState& s) {
                    s.emphasized = true, s.doubleStrike = true, s.underline = 2, s.reverse = true;
                    s.rotated90 = true, s.upsideDown = true;
                  }},
        StateCase{"CodeTablesAndKanji", {0x1B, 0x74, 0x10, 0x1B, 0x52, 0x08, 0x1C, 0x26, 0x1C, 0x21, 0x04},
                  [](PrintState& s) { s.codeTable = 16, s.internationalSet = 8, s.kanji = true, s.kanjiMode = 4; }},
        StateCase{"Barcode", {0x1D, 0x68, 0x32, 0x1D, 0x77, 0x05, 0x1D, 0x48, 0x03, 0x1D, 0x66, 0x01},
                  [](PrintState& s) { s.barcodeHeight = 50, s.barcodeModule = 5, s.hriPosition = 3, s.hriFont = 1; }},
        StateCase{"ItalicTabsAndDoubleByte",
                  {0x1B, 0x34, 0x01, 0x1B, 0x44, 0x04, 0x0A, 0x03, 0x00, 0x1C, 0x53, 0x02, 0x03, 0x1C, 0x57, 0x01,
                   0x1C, 0x28, 0x43, 0x02, 0x00, 0x30, 0x02, 0x1B, 0x4C},
                  [](PrintState& s) {
                    s.italic = true, s.tabCount = 2, s.tabs = {4, 10};
                    s.kanjiLeftSpacing = 2, s.kanjiRightSpacing = 3, s.kanjiQuadruple = true, s.utf8 = true;
                    s.pageMode = true;
                  }},
        StateCase{"InitializeResets",
                  {0x1B, 0x21, 0x38, 0x1B, 0x61, 0x02, 0x1D, 0x42, 0x01, 0x1C, 0x26, 0x1B, 0x40},
                  [](PrintState&) {}},
        StateCase{"OutOfRangeChangesNothing", {0x1D, 0x21, 0x88, 0x1B, 0x61, 0x07, 0x1B, 0x2D, 0x05},
                  [](PrintState&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
  const char* name;
  Bytes request;
  Bytes answer;
};

class EngineAnswers : public ::testing::TestWithParam<AnswerCase> {};

// The requests of the command set are answered: identification, sensors,
// maintenance counters and the size of a stored two-dimensional symbol.
TEST_P(EngineAnswers, AnswersTheRequest) {
  PrinterEngine engine({});
  engine.Receive(GetParam().request);
  EXPECT_EQ(engine.TakeAnswers(true), GetParam().answer);
}

Bytes Text0(std::string_view text) { return Cat({{'_'}, B(text), {0x00}}); }

INSTANTIATE_TEST_SUITE_P(
    Requests, EngineAnswers,
    ::testing::Values(AnswerCase{"ModelId", {0x1D, 0x49, 0x01}, {0x20}},
                      AnswerCase{"TypeId", {0x1D, 0x49, 0x32}, {0x03}},
                      AnswerCase{"Maker", {0x1D, 0x49, 0x42}, Text0("TOVEK")},
                      AnswerCase{"Model", {0x1D, 0x49, 0x43}, Text0("KX510")},
                      AnswerCase{"Sensors", {0x1B, 0x75, 0x00, 0x1B, 0x76, 0x1D, 0x72, 0x01}, {0x00, 0x00, 0x00}},
                      AnswerCase{"CutCounter", {0x1D, 0x56, 0x00, 0x1D, 0x67, 0x32, 0x00, 0x32, 0x00}, Text0("1")},
                      // "Hello" as a version 1 symbol: 21 modules of 4 dots. The
                      // Windows build's engine has no symbol library: it answers
                      // as for a symbol it cannot print.
                      AnswerCase{"QrCodeSize",
                                 Cat({{0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x04},
                                      {0x1D, 0x28, 0x6B, 0x08, 0x00, 0x31, 0x50, 0x30}, B("Hello"),
                                      {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x52, 0x30}}),
#if defined(_WIN32)
                                 Cat({{0x37, 0x76}, B("0\x1F" "0\x1F" "1"), {0x00}})},
#else
                                 Cat({{0x37, 0x76}, B("84\x1F" "84\x1F" "0"), {0x00}})},
#endif
                      AnswerCase{"NothingStored", {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x52, 0x30},
                                 Cat({{0x37, 0x76}, B("0\x1F" "0\x1F" "1"), {0x00}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The downloaded bit image is kept for GS / (ESC @ keeps it unless told to
// clear it); NV images and barcodes are recorded.
TEST(VprinterEngine, KeepsTheBitImageNvImagesAndBarcodes) {
  for (bool clears : {false, true}) {
    SCOPED_TRACE(clears ? "ESC @ clears the bit image" : "ESC @ keeps the bit image");
    PrinterEngine::Options options;
    options.settings.initClearsBitImage = clears;
    PrinterEngine engine(options);
    Bytes columns(24);
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<uint8_t>(i);
    engine.Receive(Cat({{0x1D, 0x2A, 0x03, 0x01}, columns, {0x1D, 0x2F, 0x00, 0x1B, 0x40, 0x1D, 0x2F, 0x02}}));
    const PrinterState state = engine.State();
    EXPECT_EQ(state.bitImage.columns.empty(), clears);
    EXPECT_EQ(state.printedBitImages, clears ? std::vector<int>{0} : (std::vector<int>{0, 2}));
    if (!clears) {
      EXPECT_EQ(state.bitImage.widthBytes, 3);
      EXPECT_EQ(state.bitImage.columns, columns);
    }
  }
  PrinterEngine engine({});
  const Bytes images = NvImages({{16, 8}, {8, 16}});
  engine.Receive(Cat({images, {0x1D, 0x6B, 0x48, 0x03, 'A', 'B', 'C'}}));
  const PrinterState state = engine.State();
  ASSERT_EQ(state.logos.size(), 2u);
  EXPECT_EQ(state.logos[0].widthBytes, 2);
  EXPECT_EQ(state.logos[1].heightBytes, 2);
  EXPECT_EQ(state.logos[1].raster, Bytes(16, 0x5A));
  ASSERT_EQ(state.barcodes.size(), 1u);
  EXPECT_EQ(state.barcodes[0].type, 0x48);
  EXPECT_EQ(state.barcodes[0].data, "ABC");
}

// The self-test page shows what the printer is and how it is set, laid out
// for the paper of its settings record: the heading of the font data image
// for that paper, the firmware, the record in words and the code pages the
// image holds; every line fits the paper's line, and the page is cut.
TEST(VprinterEngine, SelfTestPageShowsThePrinterLaidOutForItsPaper) {
  test::TempFolder dir;
  PrinterEngine::Options options;
  options.stateFolder = dir.Path().string();
  auto write = [&](const char* file, const Bytes& bytes) {
    std::ofstream(dir.File(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  auto page = [&] {
    PrinterEngine engine(options);
    engine.Receive(Bytes{0x1B, 0x88});
    EXPECT_EQ(engine.State().cuts, 1);
    const std::vector<std::string> lines = engine.State().selfTestLines;
    const auto log = engine.LogLines();
    EXPECT_EQ(log.size(), 1 + lines.size());
    for (size_t i = 0; i < lines.size() && i + 1 < log.size(); ++i) EXPECT_EQ(log[i + 1], "self-test page: " + lines[i]);
    return lines;
  };
  // A new printer: 80 mm paper, nothing downloaded.
  EXPECT_EQ(page(), (std::vector<std::string>{"                KX510 SELF-TEST", "", "Firmware: 1.00 VP",
                                               "Settings: none downloaded", "Code pages: none downloaded"}));

  Bytes image(kFontImageSize, 0);
  auto put = [&](size_t at, std::string_view text) { std::copy(text.begin(), text.end(), image.begin() + at); };
  put(0xFC00, "   T88            SELF-TEST   ");
  put(0xFC20, "         T88            SELF-TEST ");
  const char* names[] = {"PC437", "Katakana", "PC850", "PC860", "PC863", "PC865"};
  for (int r = 0; r < 6; ++r) {
    std::string line = "    CodePage" + std::to_string(r) + " : " + names[r];
    line.resize(30, ' ');
    put(0xF000 + 32 * r, line);
    image[0xF0C0 + r] = static_cast<uint8_t>(r == 0 ? 0 : r + 1);
  }
  write("font_image.bin", image);
  //                   mode speed cutter end near  6  7 compound buffer door density 12 flags
  Bytes record = {0, 0, 3, 1, 0, 0, 0, 0, 2, 2, 1, 3, 0, 0x02};
  write("settings_record.bin", record);
  const std::vector<std::string> paper58 = {
      "         T88 SELF-TEST",
      "",
      "Firmware: 1.00 VP",
      "Settings:",
      "  Paper: 58 mm (2 inch)",
      "  Serial speed: 115200 baud",
      "  Cutter: ON",
      "  Paper end sensor: OFF",
      "  Near-end sensor: OFF",
      "  Door sensor: ON",
      "  Compound word: Traditional",  // wrapped between words, not within one
      "    Chinese",
      "  Graphic buffer: 6kB",
      "  Print density: Darkest",
      "  Cut distance: Normal",
      "Code pages:",
      "  ESC t 0 PC437",
      "  ESC t 2 Katakana",
      "  ESC t 3 PC850",
      "  ESC t 4 PC860",
      "  ESC t 5 PC863",
      "  ESC t 6 PC865",
  };
  EXPECT_EQ(page(), paper58);
  for (const std::string& line : paper58) EXPECT_LE(line.size(), 32u) << line;

  // 80 mm paper: the image's other heading, centred on the wider line.
  record[1] = 1;
  write("settings_record.bin", record);
  const std::vector<std::string> paper80 = page();
  ASSERT_GE(paper80.size(), 5u);
  EXPECT_EQ(paper80[0], std::string(17, ' ') + "T88 SELF-TEST");
  EXPECT_EQ(paper80[4], "  Paper: 80 mm (3 inch)");
  EXPECT_EQ(std::count(paper80.begin(), paper80.end(), "  Compound word: Traditional Chinese"), 1);
  EXPECT_EQ(std::count_if(paper80.begin(), paper80.end(),
                          [](const std::string& l) { return l.find("SELF-TEST") != std::string::npos; }),
            1)
      << "one heading";
}

// Real-time commands are executed as they arrive, also inside another
// command's parameters or data, whose bytes they still are.
TEST(VprinterEngine, RealTimeCommandsAreAnsweredInsideOtherCommands) {
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes answers;
    std::string line;  // the real-time command's line
    PrintState print;
  } cases[] = {
      {"between commands", Cat({kStatusRequest, kPrinterIdRequest}), {0x16, 0x20},
       "DLE EOT 1 (transmit real-time status) -> 0x16", {}},
      {"in a parameter: ESC 3 takes the DLE as its n", Cat({{0x1B, 0x33}, kStatusRequest, kPrinterIdRequest}),
       {0x16, 0x20}, "DLE EOT 1 (transmit real-time status, inside ESC 3) -> 0x16", [] {
         PrintState s;
         s.defaultLineSpacing = false;
         s.lineSpacing = 0x10;
         return s;
       }()},
      {"in raster data, which still takes its bytes",
       Cat({{0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x04, 0x00, 0xFF}, kStatusRequest, kPrinterIdRequest}),
       {0x16, 0x20}, "DLE EOT 1 (transmit real-time status, inside GS v) -> 0x16", {}},
      {"in a barcode's data", Cat({{0x1D, 0x6B, 0x49, 0x05, 0x7B, 0x42}, kStatusRequest, kPrinterIdRequest}),
       {0x16, 0x20}, "DLE EOT 1 (transmit real-time status, inside GS k) -> 0x16", {}},
      {"a request cut short restarts at the next DLE", Cat({{0x10, 0x14}, kStatusRequest, kPrinterIdRequest}),
       {0x16, 0x20}, "DLE EOT 1 (transmit real-time status) -> 0x16", {}},
      {"clear buffers drops the command it interrupts",
       Cat({{0x1D, 0x76, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00}, {0x10, 0x14, 0x08, 1, 3, 20, 1, 6, 2, 8},
            kPrinterIdRequest}),
       {0x37, 0x25, 0x00, 0x20}, "DLE DC4 8 1 3 20 1 6 2 8 (clear buffers, inside GS v) -> 0x37 -> 0x25 -> 0x00",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterEngine engine({});
    engine.Receive(c.bytes);
    EXPECT_EQ(engine.TakeAnswers(true), c.answers);
    const auto lines = engine.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(engine.State().print, c.print);
  }
}

// A command whose bytes stop coming is dropped after the bound (outside the
// download modes), with a line naming it; a status request and the next
// command are then taken as such. The bound follows the platform clock and
// counts from when the front end found its line empty (Poll).
TEST(VprinterEngine, DropsAStalledCommandAfterTheBound) {
  struct Case {
    const char* name;
    Bytes head;
    std::string line;
  } cases[] = {
      {"GS v 0 header", {0x1D, 0x76, 0x30, 0x00, 0xFF, 0x00, 0xFF, 0x00},
       "GS v 0 (print raster image) dropped: 8 of 65033 bytes came, then 1000 ms without a byte"},
      {"FS q", {0x1C, 0x71, 0x02, 0x10, 0x00, 0x10, 0x00, 1, 2, 3},
       "FS q (define NV images) dropped: 10 bytes came, then 1000 ms without a byte"},
      {"ESC *", {0x1B, 0x2A, 0x21, 0x00, 0x02}, "ESC * (bit image) dropped: 5 of 1541 bytes came, then 1000 ms without a byte"},
      {"GS (", {0x1D, 0x28, 0x6B, 0x00, 0x01, 0x31},
       "GS ( k (2D symbol) dropped: 6 of 261 bytes came, then 1000 ms without a byte"},
      {"GS *", {0x1D, 0x2A, 0x08}, "GS * (define downloaded bit image) dropped: 3 bytes came, then 1000 ms without a byte"},
      {"GS k without its NUL", {0x1D, 0x6B, 0x04, '1', '2'},
       "GS k (print barcode) dropped: 5 bytes came, then 1000 ms without a byte"},
      {"a lone ESC", {0x1B}, "ESC dropped: 1 byte came, then 1000 ms without a byte"},
      {"a real-time command cut short", {0x10, 0x14, 0x01}, "DLE DC4 (drawer pulse) dropped: 3 of 5 bytes came, then 1000 ms without a byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock(5000);
    ScopedClock scoped(clock);
    PrinterEngine engine({});
    engine.Receive(c.head);
    EXPECT_EQ(engine.MsUntilNextEvent(), std::nullopt) << "no timed event while the bytes may still be coming";
    engine.Poll();  // the line is found empty: the silence begins
    EXPECT_EQ(engine.MsUntilNextEvent(), kStalledCommandMs);
    clock.Advance(999);
    engine.Poll();
    EXPECT_EQ(engine.LogLines().size(), 0u) << "not before the bound";
    clock.Advance(1);
    engine.Poll();
    ASSERT_FALSE(engine.LogLines().empty());
    EXPECT_EQ(engine.LogLines().back(), c.line);
    engine.Receive(Cat({kStatusRequest, kPrinterIdRequest}));
    EXPECT_EQ(engine.TakeAnswers(), (Bytes{0x16, 0x20}));
  }

  // A DLE that is a command's last parameter (a feed of 16 before the cut)
  // is the command's: neither the silence nor the closing drops anything.
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  PrinterEngine engine({});
  engine.Receive(Bytes{0x1D, 0x56, 0x42, 0x10});
  engine.Poll();
  clock.Advance(5000);
  engine.Poll();
  engine.PortClosed();
  EXPECT_EQ(engine.LogLines(), (std::vector<std::string>{"GS V 66 16 (feed and cut)"}));
  engine.Receive(kStatusRequest);
  EXPECT_EQ(engine.TakeAnswers(), Bytes{0x16});
}

// The reproducer of a truncated raster header: a status request is answered
// whether it comes before or after the bound (as a real-time command inside
// the image's data, or as the first command after the drop); the compound
// font download waits out the pause after its entry; closing the port drops
// an incomplete command.
TEST(VprinterEngine, TruncatedHeaderStillAnswersTheStatusRequest) {
  const Bytes header{0x1D, 0x76, 0x30, 0x00, 0x30, 0x00, 0x64, 0x00};  // 4800 bytes of data announced
  for (uint64_t silence : {0u, 500u, 999u, 1000u, 5000u, 3600000u}) {
    SCOPED_TRACE(silence);
    ManualClock clock(1);
    ScopedClock scoped(clock);
    PrinterEngine engine({});
    engine.Receive(header);
    engine.Poll();
    clock.Advance(silence);
    engine.Poll();
    engine.Receive(kStatusRequest);
    EXPECT_EQ(engine.TakeAnswers(), Bytes{0x16}) << "answered at once";
    engine.Receive(kPrinterIdRequest);
    // Within the bound the image still takes the bytes; after it they are commands.
    EXPECT_EQ(engine.TakeAnswers(), silence >= kStalledCommandMs ? Bytes{0x20} : Bytes{});
  }
  ManualClock clock(1);
  ScopedClock scoped(clock);
  PrinterEngine engine({});
  engine.Receive(Bytes{0x1C, 0xC9, 0x00, 0x03});
  EXPECT_EQ(engine.TakeAnswers(), Bytes{kAck});
  clock.Advance(5000);  // the tool's pause after the compound font entry
  engine.Poll();
  engine.Receive(Bytes(256, 0x11));
  EXPECT_EQ(engine.TakeAnswers(), Bytes{kAck}) << "the block is taken as a block";
  engine.PortClosed();
  EXPECT_FALSE(engine.InDownloadMode()) << "the close ends the download";

  PrinterEngine closing({});
  closing.Receive(header);
  closing.PortClosed();
  EXPECT_EQ(closing.LogLines().back(), "GS v 0 (print raster image) dropped: 8 of 4808 bytes came, the port was closed");
  closing.Receive(kPrinterIdRequest);
  EXPECT_EQ(closing.TakeAnswers(), Bytes{0x20});
}

// Every download mode ends when its bytes stop coming for the stalled
// command bound (the compound font download's first block may come after the
// pause its protocol leaves, and the bound), and when the port closes: with
// a line saying how far it got, after which a status request is answered.
struct ModeCase {
  const char* name;
  Bytes bytes;       // the entry and what came of the download
  uint64_t boundMs;  // of silence before it ends
  std::string progress;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const Bytes kKey = B(std::string_view(escpos::kDefaultProgrammingKey));
const std::string kJisBlocks = std::to_string(escpos::CompoundBlockCount(escpos::CompoundFontLength(3)));

class DownloadModeEnds : public ::testing::TestWithParam<ModeCase> {
 protected:
  ManualClock clock{5000};
  ScopedClock scoped{clock};
  PrinterEngine engine{{}};

  void SetUp() override {
    engine.Receive(GetParam().bytes);
    engine.TakeAnswers(true);
    ASSERT_TRUE(engine.InDownloadMode());
    engine.Poll();  // the line is found empty: the silence begins
  }
  void ExpectEndedThenAnswers(const std::string& why) {
    EXPECT_FALSE(engine.InDownloadMode());
    const auto lines = engine.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), GetParam().progress + ", " + why);
    engine.Receive(kStatusRequest);
    EXPECT_EQ(engine.TakeAnswers(), Bytes{0x16});
  }
};

TEST_P(DownloadModeEnds, AfterItsBoundOfSilence) {
  EXPECT_EQ(engine.MsUntilNextEvent(), GetParam().boundMs);
  clock.Advance(GetParam().boundMs - 1);
  engine.Poll();
  EXPECT_TRUE(engine.InDownloadMode()) << "not before the bound";
  clock.Advance(1);
  engine.Poll();
  ExpectEndedThenAnswers("then " + std::to_string(GetParam().boundMs) + " ms without a byte");
}

TEST_P(DownloadModeEnds, AtTheCloseOfThePort) {
  engine.PortClosed();
  ExpectEndedThenAnswers("the port was closed");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DownloadModeEnds,
    ::testing::Values(
        ModeCase{"settings", Cat({Bytes{0x1C, 0xC6}, kKey, Bytes{0x01, 0x0D, 0x02}}), 1000,
                 "settings download ended (3 of 15 bytes)"},
        ModeCase{"fontData", Cat({Bytes{0x1C, 0xC7}, kKey, Bytes(100, 0x55)}), 1000,
                 "image download ended (font data, 100 of 65536 bytes)"},
        ModeCase{"firmwareBeforeItsFirstByte", Cat({Bytes{0x1C, 0xC8}, kKey}), 1000,
                 "image download ended (firmware, 0 of 196608 bytes)"},
        ModeCase{"compoundEntryAlone", Bytes{0x1C, 0xC9, 0x00, 0x03}, escpos::kCompoundEntryPauseMs + 1000,
                 "compound font download ended (type 3, 0 of " + kJisBlocks + " blocks)"},
        ModeCase{"compoundAfterABlock", Cat({Bytes{0x1C, 0xC9, 0x00, 0x03}, Bytes(300, 0x11)}), 1000,
                 "compound font download ended (type 3, 1 of " + kJisBlocks + " blocks)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A printer whose firmware is lost stays in its loader: an image whose bytes
// stop coming is dropped and the next one starts from its first byte; before
// an image begins, no silence ends the loader.
TEST(VprinterEngine, LoaderDropsAnImageWhoseBytesStopComing) {
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  PrinterEngine::Options options;
  options.settings.malfunction = true;
  PrinterEngine engine(options);
  engine.PortOpened();
  EXPECT_EQ(engine.TakeAnswers(true), Bytes{kAck}) << "the loader announces itself";
  engine.Poll();
  EXPECT_EQ(engine.MsUntilNextEvent(), std::nullopt) << "the loader waits for an image without end";
  engine.Receive(Bytes(100, 0x42));
  engine.Poll();
  clock.Advance(1000);
  engine.Poll();
  EXPECT_EQ(engine.LogLines().back(), "image download ended (firmware, 100 of 196608 bytes), then 1000 ms without a byte");
  EXPECT_TRUE(engine.InDownloadMode()) << "still without firmware";
  engine.Receive(Bytes(escpos::kFirmwareImageSize, 0x42));
  EXPECT_TRUE(engine.Programming()) << "a whole image, from its first byte";
}

// The capture and the log stream to their files; memory keeps a bounded
// tail: of the log in the engine, of the capture in the test's tap, which
// reads its file back when more came than it keeps.
TEST(VprinterEngine, KeepsABoundedTailInMemory) {
  test::TempFolder dir;
  Bytes page(5000);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>('a' + i % 26);
  const Bytes start = {0x0A, 0x1B, 0x40};
  const Bytes feeds = {0x1B, 0x64, 0, 0x1B, 0x64, 1, 0x1B, 0x64, 2, 0x1B, 0x64, 3, 0x1B, 0x64, 4};
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "with a capture file" : "memory only");
    test::Capture capture(1000);
    PrinterEngine::Options options;
    options.logMemoryLines = 3;
    options.tap = &capture;
    if (withFile) {
      ASSERT_TRUE(tovek::test::Succeeded(capture.OpenFile(dir.File("capture.bin"))));
      options.capturePath = dir.File("engine-capture.bin");
      options.logPath = dir.File("log.txt");
    }
    {
      PrinterEngine engine(options);
      engine.Receive(start);
      capture.Clear();
      engine.Receive(page);
      for (size_t i = 0; i < feeds.size(); i += 3) engine.Receive(std::span(feeds).subspan(i, 3));
      bool complete = false;
      const Bytes captured = capture.Bytes(&complete);
      EXPECT_EQ(capture.Count(), page.size() + 15);
      if (withFile) {
        EXPECT_TRUE(complete);
        EXPECT_EQ(captured, Cat({page, feeds}));
      } else {
        EXPECT_FALSE(complete);
        EXPECT_EQ(captured.size(), 1000u) << "the last bytes";
        EXPECT_EQ(captured.back(), 4);
      }
      EXPECT_EQ(engine.LogLines(), (std::vector<std::string>{"ESC d 2 (print and feed lines)",
                                                             "ESC d 3 (print and feed lines)",
                                                             "ESC d 4 (print and feed lines)"}));
    }
  }
  std::ifstream engineCapture(dir.File("engine-capture.bin"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(engineCapture), {}), Cat({start, page, feeds}))
      << "the engine's own capture file has every byte";
  std::ifstream log(dir.File("log.txt"));
  const std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(text.rfind("LF (print and line feed)\nESC @ (initialize printer)\ntext \"abcdef", 0), 0u) << text;
}

// Arbitrary bytes, in arbitrary chunks, never break the engine (the sanitized
// build checks every buffer access): all of them are captured and the engine
// still reports its state.
TEST(VprinterEngine, SurvivesArbitraryInput) {
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    PrinterEngine engine({});
    Bytes noise(50000);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    size_t pos = 0;
    while (pos < noise.size()) {
      size_t n = std::min<size_t>(noise.size() - pos, random() % 700 + 1);
      engine.Receive(std::span(noise).subspan(pos, n));
      pos += n;
    }
    EXPECT_EQ(engine.ReceivedCount(), noise.size());
    engine.TakeAnswers(true);
    EXPECT_FALSE(engine.Dump().empty());
  }
}

// Everything the printer keeps goes through its state folder and back.
TEST(VprinterEngine, StateFolderRoundTrip) {
  test::TempFolder dir;
  PrinterState saved;
  saved.settingsRecord = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  saved.flash3 = {0xA5, 0x5A};
  saved.fontImage.assign(kFontImageSize, 0x11);
  saved.firmwareImage.assign(kFirmwareImageSize, 0x22);
  saved.compoundFont.assign(CompoundFontLength(4), 0x33);
  saved.compoundFontType = 4;
  saved.logos = {{1, 1, Bytes(8, 0x44)}, {300 / 8 + 1, 2, Bytes(8 * 38 * 2, 0x55)}};
  saved.drawerOpen = true;
  ASSERT_TRUE(tovek::test::Succeeded(SaveState(dir.Path().string(), saved)));
  PrinterState loaded;
  ASSERT_TRUE(tovek::test::Succeeded(LoadState(dir.Path().string(), &loaded)));
  EXPECT_EQ(loaded.settingsRecord, saved.settingsRecord);
  EXPECT_EQ(loaded.flash3, saved.flash3);
  EXPECT_EQ(loaded.fontImage, saved.fontImage);
  EXPECT_EQ(loaded.firmwareImage, saved.firmwareImage);
  EXPECT_EQ(loaded.compoundFont, saved.compoundFont);
  EXPECT_EQ(loaded.compoundFontType, 4);
  ASSERT_EQ(loaded.logos.size(), 2u);
  EXPECT_EQ(loaded.logos[1].widthBytes, 38);
  EXPECT_EQ(loaded.logos[1].raster, saved.logos[1].raster);
  EXPECT_TRUE(loaded.drawerOpen);
}

// A damaged state folder is refused with the name of the damaged file.
TEST(VprinterEngine, DamagedStateFolderIsNamed) {
  struct Case {
    const char* file;
    Bytes content;
  } cases[] = {{"settings_record.bin", Bytes(5, 1)},
               {"nv_logos.bin", Bytes{2, 1, 0, 1, 0, 9}},
               {"font_image.bin", Bytes(kFontImageSize - 1, 2)},
               {"firmware.bin", Bytes(kFirmwareImageSize + 1, 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempFolder dir;
    std::ofstream(dir.File(c.file), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.content.data()), static_cast<std::streamsize>(c.content.size()));
    {
      PrinterEngine::Options options;
      options.stateFolder = dir.Path().string();
      PrinterEngine engine(options);
      const std::string started = engine.StartError() ? engine.StartError()->Text() : std::string();
      EXPECT_NE(started.find(c.file), std::string::npos) << started;
      // What the printer goes on to do is not written over the damaged folder.
      engine.Receive(Bytes{0x10, 0x14, 0x01, 0x00, 0x01});
      const std::string error = tovek::test::FailureText(engine.Save());
      EXPECT_NE(error.find(dir.Path().string()), std::string::npos) << error;
    }
    std::ifstream in(dir.File(c.file), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), c.content) << "the damaged file is kept as it was";
  }
}

}  // namespace
}  // namespace tovek::vprinter
