// The code page table, the code page font files and the font data image built
// from them, on small hand-made files in a temporary data root.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "escpos/font_layout.h"
#include "platform/testing/status.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/fonts/tests/cp_fixture.h"
#include "setup_tool/tests/test_support.h"

namespace kestrova::test {
namespace {

namespace font = escpos::font;

// ---------------------------------------------------------------------------
// StrToVal and the position values.

struct PairCase {
  const char* name;
  const char* text;
  uint8_t value;
};
class StrToValTable : public ::testing::TestWithParam<PairCase> {};
TEST_P(StrToValTable, ReadsEachDigitAloneAndOthersAsZero) { EXPECT_EQ(StrToVal(GetParam().text), GetParam().value); }
INSTANTIATE_TEST_SUITE_P(Pairs, StrToValTable,
                         ::testing::Values(PairCase{"upper", "3C", 0x3C}, PairCase{"lower", "3c", 0x3C},
                                           PairCase{"single", "3", 0x30}, PairCase{"notHexLow", "3Z", 0x30},
                                           PairCase{"neither", "ZZ", 0x00}, PairCase{"notHexHigh", "Z7", 0x07},
                                           PairCase{"empty", "", 0x00}, PairCase{"longer", "FFA", 0xFF},
                                           PairCase{"blankLow", "A ", 0xA0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PositionCase {
  const char* name;
  const char* text;
  int value;
};
class PositionValueTable : public ::testing::TestWithParam<PositionCase> {};
TEST_P(PositionValueTable, LeadingNumberRoundedHalvesToEven) {
  EXPECT_EQ(PositionValue(GetParam().text), GetParam().value);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, PositionValueTable,
    ::testing::Values(PositionCase{"plain", "19", 19}, PositionCase{"halfDown", "2.5", 2},
                      PositionCase{"halfUp", "3.5", 4}, PositionCase{"fraction", "4.6", 5},
                      PositionCase{"negative", "-1", -1}, PositionCase{"noNumber", "abc", 0},
                      PositionCase{"empty", "", 0}, PositionCase{"trailingText", "12ab", 12},
                      PositionCase{"leadingBlanks", "  7", 7}, PositionCase{"huge", "99999999999999", INT32_MAX},
                      PositionCase{"negativeHalf", "-0.5", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// CP_Check.

struct CheckCase {
  const char* name;
  std::array<const char*, 6> positions;
  const char* message;  // nullptr: valid
};
class CpCheckTable : public ::testing::TestWithParam<CheckCase> {};
TEST_P(CpCheckTable, FirstFaultGivesItsMessage) {
  CodePageTable table = DefaultCodePageTable();
  for (int r = 0; r < 6; ++r) table[r].position = GetParam().positions[r];
  const auto message = CheckCodePagePositions(table);
  if (GetParam().message) {
    EXPECT_EQ(message, std::string(GetParam().message));
  } else {
    EXPECT_FALSE(message.has_value()) << *message;
  }
}
INSTANTIATE_TEST_SUITE_P(
    Tables, CpCheckTable,
    ::testing::Values(
        CheckCase{"inOrder", {"0", "1", "2", "3", "4", "5"}, nullptr},
        CheckCase{"anyDistinct", {"0", "255", "16", "19", "2", "3"}, nullptr},
        CheckCase{"repeated", {"0", "7", "7", "3", "4", "5"}, "Error !! 2nd & 3rd Position is repeated !!"},
        CheckCase{"above255", {"0", "256", "2", "3", "4", "5"}, "2nd Position Error ! The Table No. Should be 0 ~ 255."},
        CheckCase{"negative", {"0", "-1", "2", "3", "4", "5"}, "2nd Position Error ! The Table No. Should be 0 ~ 255."},
        CheckCase{"noNumberRepeatsFirst", {"0", "x", "2", "3", "4", "5"}, "Error !! 1st & 2nd Position is repeated !!"},
        CheckCase{"laterRowRepeatsEarlier", {"0", "1", "2", "3", "4", "1"}, "Error !! 2nd & 6th Position is repeated !!"},
        CheckCase{"rangeBeforeRepeat", {"0", "1", "1", "300", "4", "5"}, "Error !! 2nd & 3rd Position is repeated !!"},
        CheckCase{"sixthOutOfRange", {"0", "1", "2", "3", "4", "999"}, "6th Position Error ! The Table No. Should be 0 ~ 255."},
        CheckCase{"halvesToEven", {"0", "2.5", "2", "3", "4", "5"}, "Error !! 2nd & 3rd Position is repeated !!"},
        CheckCase{"halfUpRepeats", {"0", "1.5", "2", "4", "5", "6"}, "Error !! 2nd & 3rd Position is repeated !!"},
        // Row 0 is never range-tested.
        CheckCase{"rowZeroNotRangeTested", {"300", "1", "2", "3", "4", "5"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The item reader and the table and model name files.

TEST(ItemReader, CommasLineEndsQuotesAndBlanks) {
  ItemReader items("  a , \"b,c\" junk,d\r\n\r\n\"e\"\n,f,\r\ng\rh");
  std::vector<std::string> got;
  while (auto item = items.Next()) got.emplace_back(*item);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b,c", "d", "e", "", "f", "g", "h"}));
  ItemReader empty("");
  EXPECT_FALSE(empty.Next());
  ItemReader few("1,2");
  EXPECT_EQ(few.Skip(5), 2u);
}

class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root.Resolve(kCodePageFolder)); }
  void WriteText(const char* toolPath, const std::string& text) {
    WriteBytes(root.Resolve(toolPath), std::vector<uint8_t>(text.begin(), text.end()));
  }
  TempFolder dir;
  tovek::DataRoot root{dir.Path()};
};

TEST_F(TableFiles, TableRoundTripsThroughItsFile) {
  CodePageTable table = DefaultCodePageTable();
  table[3] = {"19", "PC858"};
  ASSERT_TRUE(tovek::test::Succeeded(WriteCodePageTable(root, table)));
  const auto bytes = ReadBytes(root.Resolve(kCodePageTablePath));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(0, 29), "\"0\",\"PC437\"\r\n\"1\",\"katakana\"\r\n");
  EXPECT_NE(text.find("\"19\",\"PC858\"\r\n"), std::string::npos);
  CodePageTable read{};
  EXPECT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, read)));
  EXPECT_EQ(read, table);
}

TEST_F(TableFiles, MissingOrShortTableKeepsTheOtherRowsAndNamesTheFile) {
  CodePageTable table = DefaultCodePageTable();
  std::string why = tovek::test::FailureText(ReadCodePageTable(root, table));
  EXPECT_NE(why.find("The code page table " + root.Resolve(kCodePageTablePath).string()), std::string::npos) << why;
  EXPECT_EQ(table, DefaultCodePageTable());
  WriteText(kCodePageTablePath, "\"7\",\"WPC1252\"\r\n\"8\"");
  why = tovek::test::FailureText(ReadCodePageTable(root, table));
  EXPECT_NE(why.find("1 of its 6 rows"), std::string::npos) << why;
  EXPECT_EQ(table[0], (CodePageRow{"7", "WPC1252"}));
  EXPECT_EQ(table[1], DefaultCodePageTable()[1]);
}

TEST_F(TableFiles, ModelNameIsTheFirstItemAtMost15Characters) {
  const std::string error = tovek::test::FailureText(ReadModelName(root));
  EXPECT_NE(error.find("model_name"), std::string::npos) << error;
  WriteText(kModelNamePath, "\"KX510, rev 2\",other\r\n");
  EXPECT_EQ(ReadModelName(root).value_or(""), "KX510, rev 2");
  WriteText(kModelNamePath, "PRINTER-MODEL-NAME-LONG,x");
  EXPECT_EQ(ReadModelName(root).value_or(""), "PRINTER-MODEL-N");
}

TEST_F(TableFiles, ChosenFileGivesTheRowNameOnlyFromTheCodePageFolder) {
  const std::string folder = root.Resolve(kCodePageFolder).string();
  WriteText("C:\\Kestrova\\Codepage Table\\PC858.CP", "[FONT A]");
  EXPECT_EQ(CodePageNameForChosenFile(root, folder + "/PC858.CP").value_or(""), "PC858");
  const std::string why = tovek::test::FailureText(CodePageNameForChosenFile(root, dir.Path().string() + "/PC858.CP"));
  EXPECT_NE(why.find("is not in the code page folder"), std::string::npos) << why;
  EXPECT_EQ(tovek::test::FailureText(CodePageNameForChosenFile(root, folder + "/.CP")),
            folder + "/.CP: the name is too short for a code page file (<name>.CP)");
}

// ---------------------------------------------------------------------------
// The *.CP reader.

struct CpFileCase {
  const char* name;
  CpShape shape;
  const char* error;  // nullptr: read
};
class CpFileTable : public ::testing::TestWithParam<CpFileCase> {};
TEST_P(CpFileTable, ReadsItemsOrNamesTheFault) {
  const auto cp = ParseCodePageFont(MakeCpText(3, GetParam().shape), "X.CP");
  if (!GetParam().error) {
    ASSERT_TRUE(tovek::test::Succeeded(cp));
    for (int c : {0, 0x41, 0xFF}) {
      for (int j = 0; j < 24; ++j) {
        ASSERT_EQ(cp->fontA[48 * c + 2 * j], FontAItem(3, c, j) & 0xFF);
        ASSERT_EQ(cp->fontA[48 * c + 2 * j + 1], FontAItem(3, c, j) >> 8);
      }
      for (int j = 0; j < 17; ++j) ASSERT_EQ(cp->fontB[17 * c + j], FontBItem(3, c, j));
    }
  } else {
    EXPECT_EQ(tovek::test::FailureText(cp), std::string("Code page file X.CP: ") + GetParam().error);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Shapes, CpFileTable,
    ::testing::Values(CpFileCase{"plain", CpShape{}, nullptr},
                      CpFileCase{"quotedItems", CpShape{.quoted = true}, nullptr},
                      CpFileCase{"blanksAndOneLine", CpShape{.blanks = true, .oneLine = true}, nullptr},
                      CpFileCase{"trailingItems", CpShape{.trailer = true}, nullptr},
                      CpFileCase{"noFontA", CpShape{.noFontA = true}, "its first item is not \"[FONT A]\""},
                      CpFileCase{"noFontB", CpShape{.noFontB = true}, "no \"[FONT B]\" after its 6144 Font A items"},
                      CpFileCase{"shortFontA", CpShape{.fontAItems = 6000},
                                 "no \"[FONT B]\" after its 6144 Font A items"},
                      CpFileCase{"endsInFontA", CpShape{.fontAItems = 100, .stopAfterFontA = true},
                                 "it ends after 100 of its 6144 Font A items"},
                      CpFileCase{"endsInFontB", CpShape{.fontBItems = 4351},
                                 "it ends after 4351 of its 4352 Font B items"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CpFile, FontAItemHighPairFirstStoredLowFirst) {
  std::string text = "[FONT A]\n1234";
  for (int i = 1; i < 6144; ++i) text += ",3Z";  // a short item: its low byte has no digits
  text += "\n[FONT B]\n";
  for (int i = 0; i < 4352; ++i) text += "3Z,";
  const auto cp = ParseCodePageFont(text, "Y.CP");
  ASSERT_TRUE(tovek::test::Succeeded(cp));
  EXPECT_EQ(cp->fontA[0], 0x34);
  EXPECT_EQ(cp->fontA[1], 0x12);
  EXPECT_EQ(cp->fontA[2], 0x00);
  EXPECT_EQ(cp->fontA[3], 0x30);
  EXPECT_EQ(cp->fontB[4351], 0x30);
}

TEST(CpFile, MissingFileIsNamed) {
  EXPECT_EQ(tovek::test::FailureText(ReadCodePageFont("/nonexistent/folder/PC999.CP")),
            "Code page file /nonexistent/folder/PC999.CP: No such file or directory");
}

// ---------------------------------------------------------------------------
// BuildFontImage.

class FontImageBuild : public TableFiles {
 protected:
  // Six files A0..A5 whose items say which file, character and row they are.
  void SetUp() override {
    TableFiles::SetUp();
    for (int f = 0; f < 6; ++f) WriteText(CodePageFilePath("A" + std::to_string(f)).c_str(), MakeCpText(f, {}));
    for (int r = 0; r < 6; ++r) table[r] = {std::to_string(r), "A" + std::to_string(5 - r)};
  }
  FontImage Build(const std::string& model = "KX510") {
    auto image = BuildFontImage(root, table, model);
    EXPECT_TRUE(tovek::test::Succeeded(image));
    return image.value_or(FontImage{});
  }
  static std::string Text(const FontImage& image, size_t offset, size_t length) {
    return std::string(image.begin() + offset, image.begin() + offset + length);
  }
  static bool Zero(const FontImage& image, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (image[i] != 0) return false;
    return true;
  }
  CodePageTable table;
};

TEST_F(FontImageBuild, EveryRegionAtItsOffset) {
  table[1].position = "16";
  table[4].position = "255";
  const FontImage image = Build();
  // Font A: row 0 whole, rows 1..5 their upper halves; Font B likewise.
  for (int r = 0; r < 6; ++r) {
    const int file = 5 - r;
    for (int c = r == 0 ? 0 : 0x80; c < 256; ++c) {
      const size_t a = font::FontAOffset(r, static_cast<uint8_t>(c));
      for (int j = 0; j < 24; ++j) {
        ASSERT_EQ(image[a + 2 * j], FontAItem(file, c, j) & 0xFF) << r << " " << c;
        ASSERT_EQ(image[a + 2 * j + 1], FontAItem(file, c, j) >> 8);
      }
      const size_t b = font::FontBOffset(r, static_cast<uint8_t>(c));
      for (int j = 0; j < 17; ++j) ASSERT_EQ(image[b + j], FontBItem(file, c, j)) << r << " " << c;
    }
  }
  EXPECT_EQ(font::FontAOffset(1, 0x80), 0x3000u);
  EXPECT_EQ(font::FontBOffset(2, 0x80), 0xC100u + 0x880);
  EXPECT_TRUE(Zero(image, 0xA800, 0xB000));
  EXPECT_TRUE(Zero(image, 0xEB80, 0xF000));
  for (int r = 0; r < 6; ++r) {
    const size_t line = 0xF000 + 32 * r;
    EXPECT_EQ(Text(image, line, 30), "    CodePage" + std::to_string(r) + " : A" + std::to_string(5 - r) +
                                         std::string(12, ' '));
    EXPECT_TRUE(Zero(image, line + 30, line + 32));
  }
  EXPECT_EQ(Text(image, 0xF0C0, 6), std::string("\x00\x10\x02\x03\xFF\x05", 6));
  EXPECT_TRUE(Zero(image, 0xF0C6, 0xFC00));
  EXPECT_EQ(Text(image, 0xFC00, 32), std::string("   KX510           SELF-TEST   \0", 32));
  EXPECT_EQ(Text(image, 0xFC20, 35), "         KX510           SELF-TEST ");
  EXPECT_TRUE(Zero(image, 0xFC43, 0xFFF0));
  EXPECT_EQ(Text(image, 0xFFF0, 16), "TOVEK FONT IMAGE");
  // The build copy holds the image.
  const auto copy = ReadBytes(root.Resolve(kBuildCopyPath));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), copy.begin(), copy.end()));
}

TEST_F(FontImageBuild, RowsNamingRowZerosFileCopyItsUpperHalf) {
  for (auto& row : table) row.name = table[0].name;
  const FontImage image = Build();
  for (int r = 1; r < 6; ++r) {
    EXPECT_TRUE(std::equal(image.begin() + 48 * 0x80, image.begin() + 48 * 0x100,
                           image.begin() + 0x3000 + 0x1800 * (r - 1)));
    EXPECT_TRUE(std::equal(image.begin() + 0xB000 + 17 * 0x80, image.begin() + 0xB000 + 17 * 0x100,
                           image.begin() + 0xC100 + 0x880 * (r - 1)));
  }
}

struct NameCase {
  const char* name;
  const char* rowName;
  const char* line;  // the 30 text bytes
};
class NameLineTable : public ::testing::TestWithParam<NameCase> {};
TEST_P(NameLineTable, PrefixNamePaddedTo30) {
  const auto line = NameLine(2, GetParam().rowName);
  EXPECT_EQ(std::string(line.begin(), line.end()), GetParam().line);
}
INSTANTIATE_TEST_SUITE_P(
    Names, NameLineTable,
    ::testing::Values(NameCase{"short", "PC858", "    CodePage2 : PC858         "},
                      NameCase{"only14Fit", "ABCDEFGHIJKLMNOPQ", "    CodePage2 : ABCDEFGHIJKLMN"},
                      NameCase{"exactly14", "ABCDEFGHIJKLMN", "    CodePage2 : ABCDEFGHIJKLMN"},
                      NameCase{"empty", "", "    CodePage2 :               "},
                      NameCase{"latin1", "PC\xC3\xA9", "    CodePage2 : PC\xE9           "},
                      NameCase{"beyondLatin1", "\xE2\x82\xAC", "    CodePage2 : ?             "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontImageBuild, ModelNameFieldIsBlankPaddedOrCut) {
  FontImage image = Build("ABC");
  EXPECT_EQ(Text(image, 0xFC03, 15), "ABC" + std::string(12, ' '));
  EXPECT_EQ(Text(image, 0xFC29, 15), "ABC" + std::string(12, ' '));
  image = Build("");
  EXPECT_EQ(Text(image, 0xFC00, 31), std::string(31 - 9 - 3, ' ') + "SELF-TEST   ");
  image = Build("A-NAME-OF-20-CHARS!!");
  EXPECT_EQ(Text(image, 0xFC03, 16), "A-NAME-OF-20-CH ");
}

TEST_F(FontImageBuild, BadFileStopsTheBuildAndKeepsTheBuildCopy) {
  Build();
  const auto before = ReadBytes(root.Resolve(kBuildCopyPath));
  WriteText(CodePageFilePath("A2").c_str(), MakeCpText(2, CpShape{.noFontB = true}));
  EXPECT_EQ(tovek::test::FailureText(BuildFontImage(root, table, "KX510")),
            "Code page file " + root.Resolve(CodePageFilePath("A2")).string() +
                ": no \"[FONT B]\" after its 6144 Font A items");
  WriteText(CodePageFilePath("A2").c_str(), MakeCpText(2, {}));
  table[5].name = "Missing";
  const std::string missing = tovek::test::FailureText(BuildFontImage(root, table, "KX510"));
  EXPECT_NE(missing.find("Missing.CP: No such file or directory"), std::string::npos) << missing;
  EXPECT_EQ(ReadBytes(root.Resolve(kBuildCopyPath)), before);
}

TEST(ShippedCodePages, EveryShippedFileReadsAndTheDefaultTableBuilds) {
  TempFolder dir;
  tovek::DataRoot root{dir.Path()};
  ASSERT_TRUE(root.Prepare(SeedFolder()));
  for (const char* name : {"PC437", "katakana", "PC850", "PC860", "PC863", "PC865", "PC858", "WPC1252"}) {
    const auto cp = ReadCodePageFont(root.Resolve(CodePageFilePath(name)).string());
    ASSERT_TRUE(tovek::test::Succeeded(cp));
    // 'A' has dots in both fonts.
    EXPECT_NE(std::count(cp->fontA.begin() + 48 * 'A', cp->fontA.begin() + 48 * 'B', 0), 48) << name;
    EXPECT_NE(std::count(cp->fontB.begin() + 17 * 'A', cp->fontB.begin() + 17 * 'B', 0), 17) << name;
  }
  CodePageTable table{};
  ASSERT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, table)));
  EXPECT_EQ(table, DefaultCodePageTable());
  EXPECT_EQ(ReadModelName(root).value_or(""), "KX510");
  EXPECT_TRUE(tovek::test::Succeeded(BuildFontImage(root, table, ReadModelName(root).value_or(""))));
}

}  // namespace
}  // namespace kestrova::test
