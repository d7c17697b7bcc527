// The raster conversion on small BMPs made here: each expected raster is
// worked out by hand (column by column, top dot in bit 7, a 0 bit printed,
// padding and rows below the picture blank), and the FS q image of a list.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
// GDI+ needs the OLE types that the lean <windows.h> leaves out.
#include <objidl.h>
#include <gdiplus.h>
#else
#include <png.h>
#endif

#include "setup_tool/logos/logo_png.h"
#include "setup_tool/logos/logo_raster.h"
#include "setup_tool/logos/logo_transfer.h"
#include "setup_tool/logos/tests/logo_fixtures.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

struct RasterCase {
  const char* name;
  BmpPicture picture;
  std::vector<uint8_t> raster;  // the expected FS q data block
};

BmpPicture Picture(int32_t width, std::vector<std::string> rows, uint8_t paddingBit = 0, bool whiteFirst = false) {
  BmpPicture p;
  p.width = width;
  p.rows = std::move(rows);
  p.paddingBit = paddingBit;
  p.whiteFirst = whiteFirst;
  return p;
}

const std::vector<std::string> kDiagonal = Diagonal().rows;
const std::vector<std::string> kNineWide = NineWide().rows;

// Runs both passes as the download does, on the given buffers.
std::vector<uint8_t> Convert(LogoBuffers& buffers, const std::vector<uint8_t>& file) {
  std::fill(buffers.bmp.begin(), buffers.bmp.end(), uint8_t{0});
  std::copy(file.begin(), file.end(), buffers.bmp.begin());
  BmpValues v;
  EXPECT_EQ(CheckLogoBmp(buffers.bmp, file.size(), &v), BmpCheck::Ok);
  EXPECT_EQ(RasterProblem(v, file.size()), "");
  const LogoGeometry g = GeometryOf(v);
  const size_t n = ConvertLogo(buffers, v, g);
  EXPECT_EQ(static_cast<int64_t>(n), g.RasterLength());
  return std::vector<uint8_t>(buffers.raster.begin(), buffers.raster.begin() + static_cast<std::ptrdiff_t>(n));
}

class LogoRaster : public ::testing::TestWithParam<RasterCase> {};

TEST_P(LogoRaster, ConvertsColumnByColumn) {
  LogoBuffers buffers;
  EXPECT_EQ(Convert(buffers, MakeBmp(GetParam().picture)), GetParam().raster);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, LogoRaster,
    ::testing::Values(
        // x = 1, y = 1: column X has its dot in row X.
        RasterCase{"diagonal_8x8", Picture(8, kDiagonal), {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
        RasterCase{"colour_table_reversed_prints_the_same_bits", Picture(8, kDiagonal, 0, true),
                   {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
        RasterCase{"top_row_stored_last_is_bit_7", Picture(8, {"########", "........", "........"}),
                   {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        // Width 9: 16 columns, 7 of them blank; the 0 padding bits would print if taken.
        RasterCase{"width_9_padding_of_0_bits", Picture(9, kNineWide, 0),
                   {0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        RasterCase{"width_9_padding_of_1_bits", Picture(9, kNineWide, 1),
                   {0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        // Height 3: rows 3 to 7 of the band blank.
        RasterCase{"height_3_all_black", Picture(8, {"########", "########", "########"}),
                   {0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0}},
        // The worked example: 12 x 3, s = 4, x = 2, y = 1; columns 12 to 15 blank.
        RasterCase{"worked_example_12x3", Picture(12, {"############", "#...........", "...........#"}),
                   {0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xA0, 0, 0, 0, 0}},
        // Height 9: two bands per column, row 8 is bit 7 of the second.
        RasterCase{"height_9_two_bands", Picture(8, {"........", "........", "........", "........", "........",
                                                      "........", "........", "........", "########"}),
                   {0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80}},
        // Width 32: no padding; width 33: rows of 8 bytes, the pixel count restarts at 64.
        RasterCase{"width_32_no_padding", Picture(32, {"...............................#", "#"}),
                   [] {
                     std::vector<uint8_t> r(32, 0);
                     r[0] = 0x40, r[31] = 0x80;
                     return r;
                   }()},
        RasterCase{"width_33_rows_of_8_bytes", Picture(33, {"#...............................#", ".#"}),
                   [] {
                     std::vector<uint8_t> r(40, 0);
                     r[0] = 0x80, r[1] = 0x40, r[32] = 0x80;
                     return r;
                   }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogoRasterBuffers, ShortLogoAfterATallOneTakesNoDotsFromIt) {
  LogoBuffers buffers;
  BmpPicture black = Blank(8, 16);
  for (auto& row : black.rows) row = "########";
  ASSERT_EQ(Convert(buffers, MakeBmp(black)), std::vector<uint8_t>(16, 0xFF));
  // Rows 3 to 7 below the short one are blank, not the tall one's dots.
  const std::vector<std::string> three = {"########", "........", "#......."};
  EXPECT_EQ(Convert(buffers, MakeBmp(Picture(8, three))),
            (std::vector<uint8_t>{0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));
}

TEST(LogoRasterValues, GeometryAndProblemsComeFromTheHeader) {
  const std::vector<uint8_t> nine = MakeBmp(Picture(9, {"#", "#", "#"}));
  BmpValues v = ReadBmpValues(nine);
  EXPECT_EQ(v.size, 62 + 12);
  EXPECT_EQ(v.offBits, 62);
  const LogoGeometry g = GeometryOf(v);
  EXPECT_EQ(g.stride, 4);
  EXPECT_EQ(g.x, 2);
  EXPECT_EQ(g.y, 1);
  EXPECT_EQ(g.RasterLength(), 16);

  std::vector<uint8_t> upper = nine;
  upper[12] = 0x7F;  // the upper half of the pixel offset is ignored
  EXPECT_EQ(ReadBmpValues(upper).offBits, 62);
  BmpValues wide = v;
  wide.width = 2041, wide.size = 62 + 3 * 256;
  EXPECT_EQ(RasterProblem(wide, 2000), "its rows are 256 bytes long, a logo row holds at most 255 (2040 dots)");
  BmpValues narrow = v;
  narrow.width = 40;
  EXPECT_EQ(RasterProblem(narrow, nine.size()),
            "its pixel data of 12 bytes (from byte 62 to the file size 74) is not 3 rows of 8 bytes");
  // Bytes behind the rows, counted in the header's size, would shift every row.
  BmpPicture trailing = Picture(8, {"#", "#", "#"});
  trailing.trailer = {0x00, 0x00};
  const std::vector<uint8_t> trailed = MakeBmp(trailing);
  EXPECT_EQ(RasterProblem(ReadBmpValues(trailed), trailed.size()),
            "its pixel data of 14 bytes (from byte 62 to the file size 76) is not 3 rows of 4 bytes");
  BmpValues noRows = v;
  noRows.size = 62;
  EXPECT_EQ(RasterProblem(noRows, nine.size()), "its header leaves no room for 3 rows (file size 62, pixels from byte 62)");
}

// ---- The FS q image of a list -------------------------------------------------

TEST(LogoImage, TwoLogosGiveTheirBlocksInListOrder) {
  TempFolder dir;
  tovek::DataRoot root(dir.Path());
  LogoLibrary library(root);
  RecordingUi ui;
  WriteBytes(dir.Path() / "d.bmp", MakeBmp(Picture(8, kDiagonal)));
  WriteBytes(dir.Path() / "n.bmp", MakeBmp(Picture(9, kNineWide)));
  ASSERT_TRUE(AddLogoFile(library, dir.Path() / "d.bmp", ui).Ok());
  ASSERT_TRUE(AddLogoFile(library, dir.Path() / "n.bmp", ui).Ok());
  size_t length = 0;
  ASSERT_TRUE(BuildLogoImage(library, ui, &length).Ok()) << ::testing::PrintToString(ui.Texts());
  const std::vector<uint8_t> expected = {0x01, 0x00, 0x01, 0x00, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                         0x02, 0x00, 0x01, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(expected, TwoLogoImage());
  const auto& send = library.Buffers().send;
  EXPECT_EQ(std::vector<uint8_t>(send.begin(), send.begin() + static_cast<std::ptrdiff_t>(length)), expected);
  EXPECT_EQ(library.LogoCount(), 2);
}

TEST(LogoImage, EachBlockCarriesItsOwnWidthAndHeightBytes) {
  TempFolder dir;
  tovek::DataRoot root(dir.Path());
  LogoLibrary library(root);
  RecordingUi ui;
  WriteBytes(dir.Path() / "wide.bmp", MakeBmp(Blank(300, 8)));    // x = 38
  WriteBytes(dir.Path() / "tall.bmp", MakeBmp(Blank(8, 2048)));   // y = 256: yL 0, yH 1
  ASSERT_TRUE(AddLogoFile(library, dir.Path() / "wide.bmp", ui).Ok());
  ASSERT_TRUE(AddLogoFile(library, dir.Path() / "tall.bmp", ui).Ok());
  size_t length = 0;
  ASSERT_TRUE(BuildLogoImage(library, ui, &length).Ok()) << ::testing::PrintToString(ui.Texts());
  const auto& send = library.Buffers().send;
  ASSERT_EQ(length, 4 + 8 * 38 * 1 + 4 + 8 * 1 * 256u);
  EXPECT_EQ(std::vector<uint8_t>(send.begin(), send.begin() + 4), (std::vector<uint8_t>{38, 0, 1, 0}));
  const size_t second = 4 + 8 * 38;
  EXPECT_EQ(std::vector<uint8_t>(send.begin() + second, send.begin() + second + 4), (std::vector<uint8_t>{1, 0, 0, 1}));
}

// ---- The printed preview ------------------------------------------------------

#if defined(_WIN32)
// The PNG's pixels as rows of '#' (black) and '.', read back by the system's
// picture decoder (GDI+).
std::vector<std::string> PngRows(const fs::path& path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return {"no GDI+"};
  std::vector<std::string> rows;
  {
    Gdiplus::Bitmap picture(path.wstring().c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok) {
      rows = {"unreadable"};
    } else {
      for (UINT y = 0; y < picture.GetHeight(); ++y) {
        std::string row;
        for (UINT x = 0; x < picture.GetWidth(); ++x) {
          Gdiplus::Color colour;
          picture.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &colour);
          row += colour.GetR() < 128 ? '#' : '.';
        }
        rows.push_back(row);
      }
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return rows;
}
#else
// The PNG's pixels as rows of '#' (black) and '.', read back with libpng.
std::vector<std::string> PngRows(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {"unreadable"};
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {"unreadable"};
  std::vector<std::string> rows;
  for (png_uint_32 y = 0; y < image.height; ++y) {
    std::string row;
    for (png_uint_32 x = 0; x < image.width; ++x) row += pixels[y * image.width + x] < 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}
#endif

TEST(LogoPrintedPreview, PngShowsOnePixelPerDotAsPrinted) {
  TempFolder dir;
  tovek::DataRoot root(dir.Path());
  LogoLibrary library(root);
  RecordingUi ui;
  BmpPicture reversed = NineWide();
  reversed.whiteFirst = true;  // the colour table does not matter to the printer
  WriteBytes(dir.Path() / "d.bmp", MakeBmp(Diagonal()));
  WriteBytes(dir.Path() / "n.bmp", MakeBmp(reversed));
  ASSERT_TRUE(AddLogoFile(library, dir.Path() / "d.bmp", ui).Ok());
  ASSERT_TRUE(AddLogoFile(library, dir.Path() / "n.bmp", ui).Ok());

  LogoPreview shown;
  ASSERT_EQ(WritePrintedPreview(library, 1, dir.Path() / "1.png", ui, &shown), Done());
  EXPECT_EQ(shown.record.title, "d.bmp");
  EXPECT_EQ(PngRows(dir.Path() / "1.png"), Diagonal().rows);
  // Width 9 prints 16 dots a row, height 1 a band of 8 rows.
  ASSERT_EQ(WritePrintedPreview(library, 2, dir.Path() / "2.png", ui), Done());
  std::vector<std::string> expected(8, std::string(16, '.'));
  expected[0][0] = expected[0][8] = '#';
  EXPECT_EQ(PngRows(dir.Path() / "2.png"), expected);

  fs::remove(dir.Path() / "n.bmp");
  const JobResult gone = WritePrintedPreview(library, 2, dir.Path() / "gone.png", ui);
  EXPECT_EQ(gone.kind, FailureKind::File);
  EXPECT_NE(gone.text.find("is gone"), std::string::npos) << gone.text;
  EXPECT_FALSE(fs::exists(dir.Path() / "gone.png"));
  EXPECT_EQ(WritePrintedPreview(library, 1, dir.Path() / "no-such-folder" / "x.png", ui).kind, FailureKind::File);
}

}  // namespace
}  // namespace kestrova::test
