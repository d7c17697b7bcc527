// PrintBarCode, PrintBitmap and SetBitmap as tables of input and bytes: the
// symbology table, the module-width thresholds in every map mode, and small
// BMP files made here, each limit just inside and just outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/opos/opos_constants.h"
#include "platform/testing/hex.h"
#include "platform/testing/temp_folder.h"
#include "service_object/print/barcode.h"
#include "service_object/print/bitmap.h"
#include "service_object/tests/recorders.h"

namespace {

using tovek::so::LittleEndianFile;
using tovek::so::PrintContext;
using tovek::so::ServiceObjectState;
using tovek::so::TextEncoder;

using sotest::RecordingSink;
using tovek::test::Hex;
std::string HexOf(const std::string& text) { return Hex(std::string_view(text)); }

// Runs one barcode with fresh state and a default encoder, so no case depends on an earlier one.
// The width is in units of mapMode, and the result holds the bytes sent, not the port events.
std::string Barcode(LONG symbology, LONG width, LONG mapMode = PTR_MM_DOTS, LONG alignment = PTR_BC_LEFT,
                    LONG textPosition = PTR_BC_TEXT_BELOW, const std::u16string& data = u"12") {
  RecordingSink sink;
  ServiceObjectState state;
  state.MapMode = mapMode;
  PrintContext context{sink, state, 1};
  TextEncoder encoder;
  tovek::so::PrintBarCode(context, encoder, data, symbology, width, alignment, textPosition);
  return Hex(sink.bytes);
}

// ESC @ and ESC = 1, which PrintBarCode sends before it judges the width. A result equal to this
// alone means that no barcode was sent.
const std::string kSetUp = "1B 40 1B 3D 01";

// ---- PrintBarCode ------------------------------------------------------------------

TEST(PrintBarCode, EverySymbologyHasItsTypeAndReference) {
  struct Row {
    LONG opos;
    const char* type;  // GS k m
    // The factor behind the width limits: each threshold in millimetres is this number times a
    // constant, so a larger reference allows a wider barcode.
    int reference;
  };
  const Row rows[] = {{PTR_BCS_UPCA, "41", 103},    {PTR_BCS_UPCE, "42", 61},     {PTR_BCS_JAN8, "44", 172},
                      {PTR_BCS_JAN13, "43", 112},   {PTR_BCS_ITF, "46", 128},     {PTR_BCS_Codabar, "47", 171},
                      {PTR_BCS_Code39, "45", 171},  {PTR_BCS_Code93, "48", 109},  {PTR_BCS_Code128, "49", 128}};
  // Makes a symbology added to the table fail here until it has a row of its own.
  ASSERT_EQ(tovek::so::Symbologies().size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.opos);
    // 10 mm is module width 2 for every reference here (10 <= 61 * 0.282).
    const std::string text = row.reference == 128 ? "00" : "02";  // ITF and CODE128 print no text here
    // CODE128 data gets the prefix 7B 42, which selects code set B, and the length byte counts it:
    // 4 instead of 2 for "12".
    const std::string data = row.opos == PTR_BCS_Code128 ? "04 7B 42 31 32" : "02 31 32";
    EXPECT_EQ(Barcode(row.opos, 80), kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 " + text + " 1D 6B " +
                                          row.type + " " + data);
    // The reference decides where the widths end: e * 0.905 mm.
    const int last = static_cast<int>(std::floor(row.reference * 0.905));
    // Checks both sides of the upper limit at 8 dots per millimetre. For reference 103 the limit
    // is 93.215 mm, so 93 mm (744 dots) prints and 94 mm (752 dots) leaves just the set-up.
    EXPECT_NE(Barcode(row.opos, last * 8), kSetUp) << last;
    EXPECT_EQ(Barcode(row.opos, (last + 1) * 8), kSetUp) << last + 1;
  }
}

// Map-mode units for exactly w whole millimetres, from the unit's definition.
LONG UnitsFor(LONG mapMode, int mm) {
  // Rounds up so that the units still contain the whole millimetre. 1 mm is 56.69 twips: 57 twips
  // lie just above it, while 56 would fall just below and count as 0 mm.
  switch (mapMode) {
    case PTR_MM_TWIPS: return static_cast<LONG>(std::ceil(mm * 1440.0L / 25.4L));
    case PTR_MM_ENGLISH: return static_cast<LONG>(std::ceil(mm * 1000.0L / 25.4L));
    case PTR_MM_METRIC: return mm * 100;
    default: return mm * 8;
  }
}

TEST(PrintBarCode, ModuleWidthsChangeAtEachThresholdInEveryMapMode) {
  // EAN-13, e = 112: thresholds 31.584, 47.376, 63.168, 79.072, 94.864, 101.36 mm.
  struct Step {
    int mm;
    const char* module;  // nullptr: too wide, no barcode
  };
  // The steps stand in pairs around each threshold: 31 and 32 mm enclose 31.584, and 101 and 102
  // mm enclose the last limit, 101.36, after which nothing is printed.
  const Step steps[] = {{1, "02"},  {31, "02"}, {32, "03"}, {47, "03"}, {48, "04"}, {63, "04"},   {64, "05"},
                        {79, "05"}, {80, "06"}, {94, "06"}, {95, "07"}, {101, "07"}, {102, nullptr}};
  for (LONG mode : {PTR_MM_DOTS, PTR_MM_TWIPS, PTR_MM_ENGLISH, PTR_MM_METRIC}) {
    for (const Step& s : steps) {
      SCOPED_TRACE("map mode " + std::to_string(mode) + ", " + std::to_string(s.mm) + " mm");
      const LONG units = UnitsFor(mode, s.mm);
      // Checks the unit conversion first, so that a wrong module byte below points to the
      // thresholds and not to the units.
      ASSERT_EQ(tovek::so::BarcodeWidthMm(mode, units), s.mm) << units;
      const std::string bytes = Barcode(PTR_BCS_JAN13, units, mode);
      if (s.module == nullptr) {
        EXPECT_EQ(bytes, kSetUp);
      } else {
        // The 18 characters are the 16 of the fixed part with its spaces and the 2 of the module
        // width; the rest of the barcode is checked in the other tests.
        EXPECT_EQ(bytes.substr(kSetUp.size(), 18), std::string(" 1D 68 32 1D 77 ") + s.module);
      }
    }
  }
}

TEST(PrintBarCode, SymbologiesWidthsAndPositions) {
  struct Case {
    const char* what;
    // The rows fill these five by position and they share one type, so two swapped values would
    // compile unnoticed.
    LONG symbology, width, mapMode, alignment, textPosition;
    std::u16string data;
    std::string bytes;
  };
  // The widths are in the row's map mode: 512 dots are 64 mm, just over the EAN-13 threshold of
  // 63.168, hence module 5. In metric units 99 is 0.99 mm, which counts as no whole millimetre.
  // The unlisted symbologies send their number as the type byte (105 is 69) and none of the data.
  const Case cases[] = {
      {"EAN-13", PTR_BCS_JAN13, 512, PTR_MM_DOTS, PTR_BC_CENTER, -14, u"4902720005074",
       kSetUp + " 1D 68 32 1D 77 05 1B 61 01 1D 48 03 1D 6B 43 0D " + HexOf("4902720005074")},
      {"CODE128 ignores the text position", PTR_BCS_Code128, 200, PTR_MM_DOTS, PTR_BC_RIGHT, PTR_BC_TEXT_ABOVE, u"TEST",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 02 1D 48 00 1D 6B 49 06 7B 42 54 45 53 54"},
      {"ITF ignores the text position", PTR_BCS_ITF, 200, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_BELOW, u"12",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 00 1D 6B 46 02 31 32"},
      {"unlisted 105", PTR_BCS_TF, 200, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_NONE, u"12",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 00 1D 6B 69"},
      {"unlisted 3 ends with 00", 3, 200, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_NONE, u"12",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 00 1D 6B 03 00"},
      {"unlisted with Width 128 prints no text", 3, 128, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_BELOW, u"",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 00 1D 6B 03 00"},
      {"metric below a millimetre", PTR_BCS_UPCA, 99, PTR_MM_METRIC, PTR_BC_LEFT, PTR_BC_TEXT_BELOW, u"1", kSetUp},
      {"no width", PTR_BCS_UPCA, 0, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_BELOW, u"1", kSetUp},
      {"negative width", PTR_BCS_UPCA, -800, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_BELOW, u"1", kSetUp},
      {"too wide", PTR_BCS_Code39, 2000, PTR_MM_DOTS, PTR_BC_LEFT, PTR_BC_TEXT_BELOW, u"1", kSetUp},
      {"a position aligns left", PTR_BCS_UPCA, 160, PTR_MM_DOTS, 25, PTR_BC_TEXT_ABOVE, u"1",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 01 1D 6B 41 01 31"},
      {"other text positions go as their low byte", PTR_BCS_UPCA, 160, PTR_MM_DOTS, PTR_BC_LEFT, 0x105, u"1",
       kSetUp + " 1D 68 32 1D 77 02 1B 61 00 1D 48 05 1D 6B 41 01 31"},
  };
  for (const Case& c : cases) EXPECT_EQ(Barcode(c.symbology, c.width, c.mapMode, c.alignment, c.textPosition, c.data),
                                        c.bytes)
      << c.what;
}

// ---- BMP files -----------------------------------------------------------------------

void Put(std::vector<BYTE>& file, size_t at, uint32_t value, int size) {
  // Writes the low byte first, as BMP stores its numbers: 258 in 4 bytes becomes 02 01 00 00. The
  // file must already reach at + size.
  for (int i = 0; i < size; ++i) file[at + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
}

// A BMP: rows in file order (the bottom row of the picture first), each padded
// to its 4-byte stride; the header fields can be changed after.
std::vector<BYTE> Bmp(int width, int height, int bits, const std::vector<std::vector<BYTE>>& rows, int offset = 62) {
  // Rounds the bits up to bytes, then the bytes up to a multiple of 4: 12 one-bit pixels take 2
  // bytes and a stride of 4.
  const size_t stride = ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8 + 3) / 4 * 4;
  // The size follows the rows given, not height, so the two must agree unless a case wants
  // otherwise. The zero fill supplies the padding and the fields not set below. The offset must
  // leave room for the header, which is written up to byte 37.
  std::vector<BYTE> file(static_cast<size_t>(offset) + stride * rows.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  // The positions that the limit tests overwrite later: 10 is the offset of the pixel data, 18 the
  // width, 22 the height, 28 the bits per pixel and 34 the size of the pixel data.
  Put(file, 2, static_cast<uint32_t>(file.size()), 4);
  Put(file, 10, static_cast<uint32_t>(offset), 4);
  Put(file, 14, 40, 4);
  Put(file, 18, static_cast<uint32_t>(width), 4);
  Put(file, 22, static_cast<uint32_t>(height), 4);
  Put(file, 26, 1, 2);
  Put(file, 28, static_cast<uint32_t>(bits), 2);
  Put(file, 34, static_cast<uint32_t>(stride * rows.size()), 4);
  for (size_t r = 0; r < rows.size(); ++r) {
    // A row longer than the stride is cut and a shorter one keeps its zero padding, so no row can
    // run into the next.
    for (size_t i = 0; i < rows[r].size() && i < stride; ++i) file[static_cast<size_t>(offset) + stride * r + i] = rows[r][i];
  }
  return file;
}

// Feeds the reader from memory, without a file or a port. A rejected picture gives an empty
// string, which the limit tests rely on.
std::string PrintBitmapOf(std::vector<BYTE> bytes) {
  LittleEndianFile file;
  file.Assign(std::move(bytes));
  RecordingSink sink;
  tovek::so::SendPrintBitmap(sink, file);
  return Hex(sink.bytes);
}

std::string SetBitmapOf(std::vector<BYTE> bytes) {
  LittleEndianFile file;
  file.Assign(std::move(bytes));
  RecordingSink sink;
  tovek::so::SendSetBitmap(sink, file);
  return Hex(sink.bytes);
}

// Joins the items with single spaces and none at the ends, the layout of Hex, so the result can be
// compared directly.
std::string Repeat(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + item;
  return out;
}

// A 16 x 2 one-bit picture: file row 0 = 00 FF 00 00, row 1 = FF 00 00 00.
std::vector<BYTE> TwoRowPicture() { return Bmp(16, 2, 1, {{0x00, 0xFF, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0x00}}); }

// A 0 bit in the file is a black dot, so the bytes go out inverted, and the last row of the file
// goes first. The top row FF 00 becomes 00 FF and the bottom row 00 FF becomes FF 00. Padding is
// sent as 00, not inverted to FF, or it would print as a black bar; at 12 pixels 0F 0F becomes F0
// F0 for the same reason.
TEST(PrintBitmap, SendsTheRasterTopRowFirstWithTheValidPixelsOnly) {
  EXPECT_EQ(PrintBitmapOf(TwoRowPicture()), "1B 61 01 1D 76 30 00 04 00 02 00 00 FF 00 00 FF 00 00 00");
  // 12 pixels wide: byte 1 holds 4 valid pixels (r = 4, k = 1); byte 2 and 3 are beyond.
  EXPECT_EQ(PrintBitmapOf(Bmp(12, 1, 1, {{0x0F, 0x0F, 0x12, 0x34}})), "1B 61 01 1D 76 30 00 04 00 01 00 F0 F0 00 00");
}

TEST(PrintBitmap, EachLimitJustInsideAndJustOutside) {
  struct Case {
    const char* what;
    std::vector<BYTE> file;
    bool prints;
  };
  // Takes the file by value, so each case changes a copy and the shared picture stays intact for
  // the next one.
  auto with = [](std::vector<BYTE> file, size_t at, uint32_t value, int size) {
    Put(file, at, value, size);
    return file;
  };
  const std::vector<BYTE> picture = TwoRowPicture();
  std::vector<BYTE> shorter = picture;
  // One byte less than the header promises is enough to refuse the whole picture; nothing is sent
  // for the rows that are there.
  shorter.pop_back();
  std::vector<BYTE> tall = Bmp(8, 127, 1, std::vector<std::vector<BYTE>>(127, {0xFF}));
  // This row has 127 bytes but a stride of 128, which is over the limit. The case therefore writes
  // 127 as the data size at 34, the field that the row size follows.
  std::vector<BYTE> wide = Bmp(127 * 8, 1, 1, {std::vector<BYTE>(127, 0xFF)});
  // The height counts by its low byte: 256 is 00 and is refused, while 258 is 02 and prints as the
  // 2 rows the file has. Most cases change a single field of the good picture, so a failure names
  // its cause.
  const Case cases[] = {
      {"the 16 x 2 picture", picture, true},
      {"offset 127", Bmp(16, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}}, 127), true},
      {"offset 128", with(Bmp(16, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}}, 128), 10, 128, 1), false},
      {"height 127", tall, true},
      {"height 128", with(Bmp(8, 128, 1, std::vector<std::vector<BYTE>>(128, {0xFF})), 34, 128 * 4, 2), false},
      {"height 0", with(picture, 22, 0, 4), false},
      {"height 256 is 0", with(picture, 22, 256, 4), false},
      {"height 258 reads as 2", with(picture, 22, 258, 4), true},
      {"rows of 127 bytes", with(wide, 34, 127, 2), true},
      {"rows of 128 bytes", with(Bmp(128 * 8, 1, 1, {std::vector<BYTE>(128, 0xFF)}), 34, 128, 2), false},
      {"a data size of 0", with(picture, 34, 0, 4), false},
      {"width 1", with(picture, 18, 1, 4), true},
      {"width 0", with(picture, 18, 0, 4), false},
      {"width -3", with(picture, 18, static_cast<uint32_t>(-3), 4), false},
      {"2 bits per pixel", with(picture, 28, 2, 2), false},
      {"a file shorter than its rows", shorter, false},
      {"not a BMP", with(picture, 0, 'X', 1), false},
      {"only a part of the header", std::vector<BYTE>(picture.begin(), picture.begin() + 30), false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    const std::string bytes = PrintBitmapOf(c.file);
    // Asks just whether anything was sent; the exact bytes are the matter of the test above.
    EXPECT_EQ(!bytes.empty(), c.prints) << c.what << ": " << bytes.substr(0, 60);
  }
}

// Each byte is one column of eight rows with the top row in the highest bit. In columns 0 to 7 the
// black dot is in the second row, 40, and in columns 8 to 15 in the first, 80. One-bit pictures
// get an extra group of eight columns, 16 / 8 + 1 = 3, and it stays blank.
TEST(SetBitmap, DefinesTheImageByColumnsOfBands) {
  // The picture: x = 3, one band; columns 0-7 dot in row 2, 8-15 in row 1.
  EXPECT_EQ(SetBitmapOf(TwoRowPicture()),
            "1D 2A 03 01 " + Repeat("40", 8) + " " + Repeat("80", 8) + " " + Repeat("00", 8));
  // 24 bits, 8 x 1, black and white alternating: the packed byte AA.
  std::vector<BYTE> row;
  // Three equal bytes per pixel, starting with black, so the columns alternate between 80 and 00.
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) row.push_back(i % 2 == 0 ? 0x00 : 0xFF);
  }
  EXPECT_EQ(SetBitmapOf(Bmp(8, 1, 24, {row})), "1D 2A 01 01 80 00 80 00 80 00 80 00");
}

TEST(SetBitmap, EveryDepthDecidesByTheTopBitOfAPixel) {
  // 8 pixels: black, white, black, white, white, white, black, black -> prints 1010 0011 = A3.
  const bool black[8] = {true, false, true, false, false, false, true, true};
  const std::string columns = "80 00 80 00 00 00 80 80";  // one band, the picture's only row on top
  for (int bits : {4, 8, 16, 32}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    // Zero means black at these depths, so the row starts all black and the loop marks the white
    // pixels. Eight pixels take as many bytes as a pixel has bits.
    std::vector<BYTE> row(static_cast<size_t>(8 * bits / 8), 0);
    for (int p = 0; p < 8; ++p) {
      if (black[p]) continue;
      // Two pixels share a byte at this depth, the even one in the high half, so the deciding bit
      // is 80 or 08. From 8 bits on, each pixel starts at a byte of its own.
      if (bits == 4) {
        row[static_cast<size_t>(p / 2)] |= p % 2 == 0 ? 0x80 : 0x08;
      } else {
        row[static_cast<size_t>(p * bits / 8)] = 0x80;  // only the top bit of the first byte decides
      }
    }
    EXPECT_EQ(SetBitmapOf(Bmp(8, 1, bits, {row})), "1D 2A 01 01 " + columns);
  }
  // 1 bit, r = 0: x = W / 8 + 1, the last byte always 00; r = 4: its 4 pixels count.
  EXPECT_EQ(SetBitmapOf(Bmp(8, 1, 1, {{0x0F}})), "1D 2A 02 01 " + Repeat("80", 4) + " " + Repeat("00", 12));
  // 5F starts with the bits 0101, which print as black, white, black, white. The other four bits
  // lie past the width of 4 and give 00 whatever they hold.
  EXPECT_EQ(SetBitmapOf(Bmp(4, 1, 1, {{0x5F}})), "1D 2A 01 01 80 00 80 00 00 00 00 00");
  // Rows past the height stay white: 9 rows give two bands.
  const std::string tall = SetBitmapOf(Bmp(8, 9, 1, std::vector<std::vector<BYTE>>(9, {0x00})));
  // The first band has all eight rows black, FF. The ninth row is the top of the second band, 80,
  // and the seven rows below it do not exist. The last eight columns are the extra group.
  EXPECT_EQ(tall, "1D 2A 02 02 " + Repeat("FF 80", 8) + " " + Repeat("00 00", 8));
}

TEST(SetBitmap, EachLimitJustInsideAndJustOutside) {
  auto with = [](std::vector<BYTE> file, size_t at, uint32_t value, int size) {
    Put(file, at, value, size);
    return file;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> file;
    bool defines;
  };
  // 1 bit: x = W / 8 + 1. 3736 pixels give x = 468, one band: 468 x 1.
  const std::vector<BYTE> widest = Bmp(467 * 8, 1, 1, {std::vector<BYTE>(468, 0)});
  // One group more than the widest picture: 468 + 1 = 469 in one band, just past the limit of 468.
  const std::vector<BYTE> tooWide = Bmp(468 * 8, 1, 1, {std::vector<BYTE>(469, 0)});
  const std::vector<BYTE> picture = TwoRowPicture();
  std::vector<BYTE> shorter = picture;
  shorter.resize(shorter.size() - 3);  // the top row's first byte lies beyond
  // The limit applies to the product: 233 * 8 pixels give 234 groups, and 16 rows give 2 bands,
  // again 468. Depths above one bit count whole groups of eight pixels without the extra one, so 7
  // pixels of 8 bits leave no group at all.
  const Case cases[] = {
      {"x * y = 468", widest, true},
      {"x * y = 469", tooWide, false},
      {"234 x 2 bands", Bmp(233 * 8, 16, 1, std::vector<std::vector<BYTE>>(16, std::vector<BYTE>(234, 0))), true},
      {"width 0", with(picture, 18, 0, 4), false},
      {"width -16", with(picture, 18, static_cast<uint32_t>(-16), 4), false},
      {"height 0", with(picture, 22, 0, 4), false},
      {"8 bits, 7 pixels: no whole group", Bmp(7, 1, 8, {std::vector<BYTE>(7, 0)}), false},
      {"3 bits per pixel", with(picture, 28, 3, 2), false},
      {"a file shorter than its rows", shorter, false},
      {"not a BMP", with(picture, 1, 'A', 1), false},
  };
  for (const Case& c : cases) {
    const std::string bytes = SetBitmapOf(c.file);
    EXPECT_EQ(!bytes.empty(), c.defines) << c.what;
  }
}

TEST(Bitmaps, AFileThatCannotBeUsedSendsOnlyTheCommandsBeforeIt) {
  tovek::test::TempFolder folder;
  const std::string good = folder.File("logo.bmp");
  {
    const std::vector<BYTE> bytes = TwoRowPicture();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read. Binary mode keeps the bytes unchanged on Windows.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  // Widens byte by byte, which gives the same name as long as the temporary path is ASCII.
  const std::u16string goodName(good.begin(), good.end());
  struct Case {
    const char* what;
    std::u16string name;
    int comPortNumber;
    // The beginning of what is expected, with the port events put before the bytes, so "[open]"
    // appears for COM2 and not for COM3.
    std::string printBitmap;
    std::string setBitmap;
  };
  const std::string longName = "/" + std::string(210, 'a') + ".bmp";
  const Case cases[] = {
      {"a good file on COM2", goodName, 2, "[open]1B 3D 01 1B 61 01 1D 76 30 00", "1B 61 01 1D 2A 03 01"},
      {"a good file on COM3", goodName, 3, "1B 3D 01 1B 61 01 1D 76 30 00", "1B 61 01 1D 2A 03 01"},
      {"no such file", u"/no/such/file.bmp", 3, "1B 3D 01", "1B 61 01"},
      {"a name longer than SetBitmap's buffer", std::u16string(longName.begin(), longName.end()), 3, "1B 3D 01",
       "1B 61 01"},
      {"an empty name", u"", 3, "1B 3D 01", "1B 61 01"},
  };
  for (const Case& c : cases) {
    ServiceObjectState state;
    RecordingSink print;
    PrintContext printContext{print, state, c.comPortNumber};
    tovek::so::PrintBitmap(printContext, c.name);
    EXPECT_EQ((print.events + Hex(print.bytes)).substr(0, c.printBitmap.size()), c.printBitmap) << c.what;
    // The length of the expected text tells whether an image must follow: "1B 3D 01" has 8
    // characters, the good cases well over 20. A new row has to keep to this, and so does the
    // check for SetBitmap with its limit of 8.
    EXPECT_EQ(print.bytes.size() > 3, c.printBitmap.size() > 20) << c.what;
    RecordingSink set;
    PrintContext setContext{set, state, c.comPortNumber};
    tovek::so::SetBitmap(setContext, c.name, PTR_BM_CENTER);
    EXPECT_EQ(Hex(set.bytes).substr(0, c.setBitmap.size()), c.setBitmap) << c.what;
    EXPECT_EQ(set.bytes.size() > 3, c.setBitmap.size() > 8) << c.what;
    EXPECT_EQ(set.events, "") << "SetBitmap opens no port";
  }
  // The justification values of SetBitmap.
  struct Justification {
    LONG alignment;
    const char* bytes;
  };
  // The missing file leaves the justification command as the sole output. 0x102 is none of the
  // constants and goes as its low byte, 02.
  for (const Justification& j : {Justification{PTR_BM_RIGHT, "1B 61 02"}, Justification{PTR_BM_CENTER, "1B 61 01"},
                                 Justification{PTR_BM_LEFT, "1B 61 00"}, Justification{0x102, "1B 61 02"}}) {
    ServiceObjectState state;
    RecordingSink sink;
    PrintContext context{sink, state, 3};
    tovek::so::SetBitmap(context, u"/no/such/file.bmp", j.alignment);
    EXPECT_EQ(Hex(sink.bytes), j.bytes) << j.alignment;
  }
}

}  // namespace
