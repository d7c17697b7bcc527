// The protocol engine on its own: command lengths and robustness against
// arbitrary input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "simulator/fixture/virtual_printer.h"
#include "simulator/printer_engine.h"

namespace tovek::vprinter {
namespace {

using Bytes = std::vector<uint8_t>;

// Every command the toolkit sends, each followed by DLE EOT 1: the status
// request is answered exactly once only if the engine took the command's
// length right (too short: its tail is read as commands; too long: the
// request is swallowed).
TEST(VprinterEngine, KnowsTheLengthOfEveryCommand) {
  struct Case {
    Bytes command;
    const char* logStart;
  } cases[] = {
      {{0x1B, 0x40}, "ESC @"},
      {{0x1B, 0x3D, 0x01}, "ESC = 1"},
      {{0x1B, 0x61, 0x10}, "ESC a 16"},
      {{0x1B, 0x21, 0x10}, "ESC ! 16"},
      {{0x1B, 0x64, 0x10}, "ESC d 16"},
      {{0x1B, 0x4A, 0x10}, "ESC J 16"},
      {{0x1B, 0x45, 0x10}, "ESC E 16"},
      {{0x1B, 0x47, 0x10}, "ESC G 16"},
      {{0x1B, 0x2D, 0x10}, "ESC - 16"},
      {{0x1B, 0x74, 0x10}, "ESC t 16"},
      {{0x1B, 0x52, 0x10}, "ESC R 16"},
      {{0x1B, 0x7B, 0x10}, "ESC { 16"},
      {{0x1B, 0x56, 0x10}, "ESC V 16"},
      {{0x1B, 0x33, 0x10}, "ESC 3 16"},
      {{0x1B, 0x69}, "ESC i"},
      {{0x1B, 0x88}, "ESC 0x88 (print test page)"},
      {{0x1B, 0x70, 0x00, 0x10, 0x10}, "ESC p 0 16 16"},
      {{0x1B, 0x2A, 0x21, 0x02, 0x00, 1, 2, 3, 4, 5, 6}, "ESC * 33 2 0"},
      {{0x1D, 0x21, 0x10}, "GS ! 16"},
      {{0x1D, 0x42, 0x10}, "GS B 16"},
      {{0x1D, 0x4C, 0x10, 0x04}, "GS L 16 4"},
      {{0x1D, 0x50, 0x10, 0x04}, "GS P 16 4"},
      {{0x1D, 0x56, 0x01}, "GS V 1 (partial cut)"},
      {{0x1D, 0x56, 0x42, 0x10}, "GS V 66 16 (feed and cut)"},
      {{0x1D, 0x62, 0x10}, "GS b 16"},
      {{0x1D, 0x68, 0x10}, "GS h 16"},
      {{0x1D, 0x77, 0x10}, "GS w 16"},
      {{0x1D, 0x48, 0x10}, "GS H 16"},
      {{0x1D, 0x2F, 0x10}, "GS / 16"},
      {{0x1D, 0x6B, 0x04, '1', 0x10, '3', 0x00}, "GS k 4 (print barcode: \"1\\x103\")"},
      {{0x1D, 0x6B, 0x45, 0x03, 0x10, 0x04, 0x01}, "GS k 69 3"},
      {{0x1D, 0x6B, 0x07}, "GS k 7"},
      {{0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x10, 0x04}, "GS v 0 0 1 0 2 0"},
      {{0x1D, 0x2A, 0x01, 0x01, 0x10, 0x04, 0x01, 0x10, 0x04, 0x01, 0x10, 0x04}, "GS * 1 1"},
      {{0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x10, 0x04, 0x01, 0x10}, "GS ( H 6 0 48 48 16 4 1 16"},
      {{0x1D, 0x28, 0x4C, 0x02, 0x00, 0x10, 0x04}, "GS ( L 2 0 16 4"},
      {{0x1C, 0x26}, "FS &"},
      {{0x1C, 0x2E}, "FS ."},
      {{0x1C, 0x70, 0x01, 0x00}, "FS p 1 0"},
      {{0x1C, 0x71, 0x01, 0x01, 0x00, 0x01, 0x00, 0x10, 0x04, 0x01, 0x10, 0x04, 0x01, 0x10, 0x04}, "FS q 1"},
      {{0x1C, 0x71, 0x00}, "FS q 0"},
      {{0x10, 0x05, 0x02}, "DLE ENQ 2"},
      {{0x10, 0x14, 0x01, 0x00, 0x01}, "DLE DC4 1 0 1 (drawer pulse"},
      {{0x10, 0x14, 0x08, 1, 3, 20, 1, 6, 2, 8}, "DLE DC4 8 1 3 20 1 6 2 8 (clear buffers)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logStart);
    PrinterEngine engine({});
    engine.SetDrawerOpen(false);
    Bytes bytes = c.command;
    bytes.insert(bytes.end(), {0x10, 0x04, 0x01});
    engine.Receive(bytes);
    Bytes answers = engine.TakeAnswers(true);
    const uint8_t status = engine.State().drawerOpen ? 0x12 : 0x16;
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back(), status);
    EXPECT_EQ(answers.size(), c.command[1] == 0x28 && c.command[2] == 0x48 ? 8u : 1u);
    auto lines = engine.LogLines();
    ASSERT_GE(lines.size(), 3u);  // the control line, the command (and its result), the status request
    EXPECT_EQ(lines[1].rfind(c.logStart, 0), 0u) << lines[1];
    EXPECT_EQ(lines.back().rfind("DLE EOT 1", 0), 0u) << lines.back();
  }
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
    EXPECT_EQ(engine.CapturedCount(), noise.size());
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
  std::string error;
  ASSERT_TRUE(SaveState(dir.Path(), saved, &error)) << error;
  PrinterState loaded;
  ASSERT_TRUE(LoadState(dir.Path(), &loaded, &error)) << error;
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
      options.stateFolder = dir.Path();
      PrinterEngine engine(options);
      EXPECT_NE(engine.StartError().find(c.file), std::string::npos) << engine.StartError();
      // What the printer goes on to do is not written over the damaged folder.
      engine.Receive(Bytes{0x10, 0x14, 0x01, 0x00, 0x01});
      std::string error;
      EXPECT_FALSE(engine.Save(&error));
      EXPECT_NE(error.find(dir.Path()), std::string::npos) << error;
    }
    std::ifstream in(dir.File(c.file), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), c.content) << "the damaged file is kept as it was";
  }
}

}  // namespace
}  // namespace tovek::vprinter
