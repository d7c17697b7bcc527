// The logo library: the list file's format, loading, the add checks in their
// order, the limits, clearing, the counters and the preview, on real files in
// a temporary data root.
#include <gtest/gtest.h>

#include <fstream>

#include "setup_tool/logos/logo_library.h"
#include "setup_tool/logos/tests/logo_fixtures.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

class LogoLibraryTest : public ::testing::Test {
 protected:
  fs::path Bmp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir.Path() / "bmp" / name;
    WriteBytes(path, bytes);
    return path;
  }
  JobResult Add(const fs::path& path) { return AddLogoFile(library, path, ui); }
  fs::path ListPath() const { return library.ListPath(); }

  TempFolder dir;
  tovek::DataRoot root{dir.Path() / "root"};
  LogoLibrary library{root};
  RecordingUi ui;
  void SetUp() override { fs::create_directories(root.Path()); }
};

// ---- The list file --------------------------------------------------------

struct ListCase {
  const char* name;
  const char* text;
  size_t records;
  const char* error;  // start of the error, "" for none
};

class LogoListParse : public ::testing::TestWithParam<ListCase> {};

TEST_P(LogoListParse, ReadsFieldByField) {
  const ListCase& c = GetParam();
  const LogoListText list = ParseLogoList(c.text);
  EXPECT_EQ(list.records.size(), c.records);
  EXPECT_EQ(list.error.substr(0, std::string(c.error).size()), c.error) << list.error;
  EXPECT_EQ(list.error.empty(), std::string(c.error).empty()) << list.error;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogoListParse,
    ::testing::Values(
        ListCase{"empty", "", 0, ""},
        ListCase{"blank_lines", "\r\n\r\n", 0, ""},
        ListCase{"two_records", "1,\"/a/x.bmp\",\"x.bmp\",62,8,8\r\n2,\"/b, c/y.bmp\",\"y.bmp\",66,9,1\r\n", 2, ""},
        ListCase{"no_last_line_end", "1,\"/a/x.bmp\",\"x.bmp\",62,8,8", 1, ""},
        ListCase{"lf_only_and_blanks", " 1 , \"/a\" , unquoted title ,62,8,8\n", 1, ""},
        ListCase{"text_after_closing_quote_ignored", "1,\"/a\"junk,\"t\",62,8,8\r\n", 1, ""},
        ListCase{"number_0_reads", "0,\"/a\",\"a\",62,8,8\r\n", 1, ""},
        ListCase{"number_256", "256,\"/a\",\"a\",62,8,8\r\n", 0, "line 1: the number field \"256\""},
        ListCase{"size_not_a_number", "1,\"/a\",\"a\",6x2,8,8\r\n", 0, "line 1: the size field \"6x2\""},
        ListCase{"height_beyond_32_bits", "1,\"/a\",\"a\",62,8,2147483648\r\n", 0, "line 1: the height field"},
        ListCase{"five_fields", "1,\"/a\",\"a\",62,8\r\n", 0, "line 1: the record ends after 5 of its 6 fields"},
        ListCase{"seven_fields", "1,\"/a\",\"a\",62,8,8,9\r\n", 0, "line 1: the record has more than 6 fields"},
        ListCase{"open_quote", "1,\"/a,\"a\",62,8,8\r\n", 0, "line 1: the record ends after 5"},
        ListCase{"never_closed", "1,\"/a\",\"a,62,8,8\r\n", 0, "line 1: the title field opens a quotation"},
        ListCase{"bad_second_record_keeps_first", "1,\"/a\",\"a\",62,8,8\r\n\r\nx\r\n", 1, "line 3: the record ends after 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogoListFormat, RecordIsWrittenWithoutBlanksAndReadsBack) {
  const LogoRecord r{3, "/home/ann/my logos, old/shop.bmp", "shop.bmp", 4670, 384, 96};
  EXPECT_EQ(FormatLogoRecord(r), "3,\"/home/ann/my logos, old/shop.bmp\",\"shop.bmp\",4670,384,96\r\n");
  const LogoListText list = ParseLogoList(FormatLogoRecord(r) + FormatLogoRecord(r));
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[1], r);
}

// ---- Loading ----------------------------------------------------------------

TEST_F(LogoLibraryTest, MissingListFileIsAnEmptyLibrary) {
  EXPECT_TRUE(LoadLogoList(library, ui).Ok());
  EXPECT_TRUE(library.Records().empty());
  EXPECT_EQ(library.CountText(), "0/255");
  EXPECT_EQ(library.TotalText(), "0k/128k");
  EXPECT_TRUE(ui.Texts().empty());
  EXPECT_FALSE(fs::exists(ListPath())) << "loading creates no file";
}

TEST_F(LogoLibraryTest, CountersAfterARestartAreThoseBeforeIt) {
  for (const auto& [name, height] : {std::pair{"a.bmp", 300}, {"b.bmp", 1}, {"c.bmp", 60}}) {
    ASSERT_TRUE(Add(Bmp(name, MakeBmp(Blank(24, height)))).Ok()) << ::testing::PrintToString(ui.Texts());
  }
  EXPECT_EQ(library.CountText(), "3/255");
  EXPECT_EQ(library.LogoTotal(), (62 + 1200) + (62 + 4) + (62 + 240));
  const std::string total = library.TotalText();
  const std::vector<LogoRecord> records = library.Records();

  LogoLibrary restarted(root);
  ASSERT_TRUE(LoadLogoList(restarted, ui).Ok());
  EXPECT_EQ(restarted.CountText(), "3/255");
  EXPECT_EQ(restarted.TotalText(), total);
  EXPECT_EQ(restarted.Records(), records);
  EXPECT_EQ(restarted.Current(), records.back());
  EXPECT_EQ(ReadText(ListPath()).substr(0, 2), "1,") << "records are numbered from 1";
}

TEST_F(LogoLibraryTest, DamagedListShowsTheGoodRecordsAndRefusesAddsUntilCleared) {
  const fs::path a = Bmp("a.bmp", MakeBmp(Blank(8, 8)));
  WriteBytes(ListPath(), {});
  std::ofstream(ListPath(), std::ios::binary) << "1,\"" << a.string() << "\",\"a.bmp\",94,8,8\r\n2,\"x\"\r\n";
  const JobResult loaded = LoadLogoList(library, ui);
  EXPECT_EQ(loaded.kind, FailureKind::File);
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_NE(ui.Texts()[0].find(ListPath().string() + ": line 2: the record ends after 2 of its 6 fields"),
            std::string::npos)
      << ui.Texts()[0];
  EXPECT_EQ(library.Records().size(), 1u);
  EXPECT_EQ(library.CountText(), "1/255");

  const std::string before = ReadText(ListPath());
  EXPECT_EQ(Add(a).kind, FailureKind::Refused);
  EXPECT_EQ(ReadText(ListPath()), before);
  EXPECT_TRUE(ClearLogoList(library, ui).Ok());
  EXPECT_TRUE(Add(a).Ok());
  EXPECT_EQ(ParseLogoList(ReadText(ListPath())).records.size(), 1u);
}

// ---- Adding -------------------------------------------------------------------

struct AddCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;  // the file; nullptr: no file at all
  const char* message;                          // the first line shown; nullptr: added
  std::string fileName = "logo.bmp";
};

std::vector<uint8_t> With(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}
std::vector<uint8_t> WithInt32(std::vector<uint8_t> bytes, size_t at, int32_t value) {
  SetInt32(bytes, at, value);
  return bytes;
}

class LogoAddChecks : public LogoLibraryTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(LogoAddChecks, RefusesWithItsMessageAndChangesNothing) {
  const AddCase& c = GetParam();
  // One logo is listed already, so a refusal must keep it, its counters and its file.
  ASSERT_TRUE(Add(Bmp("first.bmp", MakeBmp(Blank(8, 8)))).Ok());
  const std::string listBefore = ReadText(ListPath());
  const fs::path path = dir.Path() / "bmp" / c.fileName;
  if (c.bytes) WriteBytes(path, c.bytes());

  const JobResult result = Add(path);
  if (!c.message) {
    EXPECT_TRUE(result.Ok()) << result.text;
    EXPECT_TRUE(ui.Texts().empty());
    EXPECT_EQ(library.CountText(), "2/255");
    return;
  }
  EXPECT_FALSE(result.Ok());
  ASSERT_EQ(ui.Texts().size(), 1u);
  const std::string shown = ui.Texts()[0];
  EXPECT_EQ(shown.substr(0, shown.find('\n')), c.message) << shown;
  EXPECT_EQ(result.text, shown);
  EXPECT_EQ(library.Records().size(), 1u);
  EXPECT_EQ(library.CountText(), "1/255");
  EXPECT_EQ(library.LogoTotal(), 94);
  EXPECT_EQ(ReadText(ListPath()), listBefore);
}

const std::vector<uint8_t> kSmall = MakeBmp(Blank(8, 8));

INSTANTIATE_TEST_SUITE_P(
    InOrder, LogoAddChecks,
    ::testing::Values(
        AddCase{"plain_8x8_is_added", [] { return kSmall; }, nullptr},
        AddCase{"exactly_200000_bytes_is_read", [] { return BmpOfSize(200000); }, kTotalTooLargeText},
        AddCase{"200001_bytes_do_not_fit", [] { return BmpOfSize(200001); }, kFileTooLargeText},
        AddCase{"not_bm", [] { return With(kSmall, 1, 'A'); }, kNotBmpText},
        AddCase{"empty_file", [] { return std::vector<uint8_t>{}; }, kNotBmpText},
        AddCase{"too_large_before_not_bmp", [] { return std::vector<uint8_t>(200001, 'x'); }, kFileTooLargeText},
        AddCase{"four_bits_per_pixel", [] { return With(kSmall, 28, 4); }, kNot2BitText},
        AddCase{"two_planes", [] { return With(kSmall, 26, 2); }, kNot2BitText},
        AddCase{"not_one_bit_before_negative", [] { return With(WithInt32(kSmall, 22, -8), 28, 8); }, kNot2BitText},
        AddCase{"negative_height_top_down", [] { return WithInt32(kSmall, 22, -8); },
                "This BMP file cannot be a logo: its height is negative (-8: rows stored top down, which a logo "
                "cannot take)."},
        AddCase{"negative_width", [] { return WithInt32(kSmall, 18, -8); },
                "This BMP file cannot be a logo: its width is negative (-8)."},
        AddCase{"negative_size", [] { return WithInt32(kSmall, 2, -1); },
                "This BMP file cannot be a logo: its header gives a negative file size (-1)."},
        AddCase{"height_0", [] { return WithInt32(kSmall, 22, 0); }, "This BMP file cannot be a logo: its height is 0 pixels."},
        AddCase{"size_beyond_the_file", [] { return WithInt32(kSmall, 2, 95); },
                "This BMP file cannot be a logo: its header gives a file size of 95 bytes, the file has 94."},
        AddCase{"no_such_file", nullptr, "The BMP file cannot be read; nothing was added."},
        AddCase{"quotation_mark_in_path", [] { return kSmall; },
                "This file cannot be listed: its path holds a double quotation mark, a carriage return or a line "
                "feed, which the logo list cannot store.",
                "say \"cheese\".bmp"},
        AddCase{"line_feed_in_path", [] { return kSmall; },
                "This file cannot be listed: its path holds a double quotation mark, a carriage return or a line "
                "feed, which the logo list cannot store.",
                "two\nlines.bmp"},
        AddCase{"comma_in_path_is_fine", [] { return kSmall; }, nullptr, "a, b.bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogoLibraryTest, TotalOfExactly131071BytesIsAllowedOneMoreIsNot) {
  // 65,534 + 65,537 = 131,071; the second file with one byte more is refused.
  ASSERT_EQ(BmpOfSize(65534).size(), 65534u);
  ASSERT_TRUE(Add(Bmp("a.bmp", BmpOfSize(65534))).Ok()) << ::testing::PrintToString(ui.Texts());
  EXPECT_EQ(Add(Bmp("b1.bmp", BmpOfSize(65538))).kind, FailureKind::Refused);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTotalTooLargeText});
  EXPECT_EQ(library.LogoTotal(), 65534);
  EXPECT_EQ(library.TotalText(), "64k/128k");
  ASSERT_TRUE(Add(Bmp("b.bmp", BmpOfSize(65537))).Ok()) << ::testing::PrintToString(ui.Texts());
  EXPECT_EQ(library.LogoTotal(), 131071);
  EXPECT_EQ(library.TotalText(), "128k/128k");
  EXPECT_EQ(Add(Bmp("c.bmp", kSmall)).kind, FailureKind::Refused);
  EXPECT_EQ(library.LogoTotal(), 131071) << "the total stays that of the listed logos";
}

TEST_F(LogoLibraryTest, The256thAddDoesNothingAndShowsNothing) {
  const fs::path small = Bmp("s.bmp", kSmall);
  std::string text;
  for (int n = 1; n <= 255; ++n) text += FormatLogoRecord({static_cast<uint8_t>(n), small.string(), "s.bmp", 1, 8, 8});
  std::ofstream(ListPath(), std::ios::binary) << text;
  ASSERT_TRUE(LoadLogoList(library, ui).Ok());
  ASSERT_EQ(library.CountText(), "255/255");
  const JobResult result = Add(small);
  EXPECT_EQ(result.kind, FailureKind::Refused);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ReadText(ListPath()), text);
  EXPECT_EQ(library.Records().size(), 255u);
}

TEST_F(LogoLibraryTest, FirstAddAfterAClearOrIntoAnEmptyFileRewritesTheFile) {
  const fs::path a = Bmp("a.bmp", kSmall);
  for (const char* before : {"", "\r\n\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(before));
    std::ofstream(ListPath(), std::ios::binary | std::ios::trunc) << before;
    ASSERT_TRUE(LoadLogoList(library, ui).Ok());
    ASSERT_TRUE(Add(a).Ok());
    EXPECT_EQ(ReadText(ListPath()), FormatLogoRecord({1, a.string(), "a.bmp", 94, 8, 8}));
  }
  ASSERT_TRUE(Add(a).Ok());
  ASSERT_TRUE(ClearLogoList(library, ui).Ok());
  EXPECT_EQ(fs::file_size(ListPath()), 0u);
  EXPECT_EQ(library.CountText(), "0/255");
  EXPECT_EQ(library.TotalText(), "0k/128k");
  ASSERT_TRUE(Add(a).Ok());
  EXPECT_EQ(ReadText(ListPath()), FormatLogoRecord({1, a.string(), "a.bmp", 94, 8, 8}));
}

TEST_F(LogoLibraryTest, AddKeepsTheFullPathAndTheNameAsTitle) {
  const fs::path a = Bmp("a.bmp", kSmall);
  const fs::path cwd = fs::current_path();
  fs::current_path(a.parent_path());
  const JobResult added = Add("a.bmp");
  fs::current_path(cwd);
  ASSERT_TRUE(added.Ok()) << added.text;
  EXPECT_EQ(library.Current(), (LogoRecord{1, a.string(), "a.bmp", 94, 8, 8}));
}

TEST_F(LogoLibraryTest, ListFileThatCannotBeWrittenRefusesTheAddAndSaysWhy) {
  fs::create_directories(ListPath());  // a folder where the file should be
  const JobResult result = Add(Bmp("a.bmp", kSmall));
  EXPECT_EQ(result.kind, FailureKind::File);
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_EQ(ui.Texts()[0].substr(0, ui.Texts()[0].find('\n')), "The logo list cannot be written; nothing was added.");
  EXPECT_NE(ui.Texts()[0].find(ListPath().string()), std::string::npos) << ui.Texts()[0];
  EXPECT_TRUE(library.Records().empty());
  EXPECT_EQ(library.CountText(), "0/255");
}

TEST_F(LogoLibraryTest, ClearOnAnEmptyListLeavesTheFileUntouched) {
  std::ofstream(ListPath(), std::ios::binary) << "\r\n";
  const auto written = fs::last_write_time(ListPath());
  ASSERT_TRUE(LoadLogoList(library, ui).Ok());
  EXPECT_TRUE(ClearLogoList(library, ui).Ok());
  EXPECT_EQ(ReadText(ListPath()), "\r\n");
  EXPECT_EQ(fs::last_write_time(ListPath()), written);
  fs::remove(ListPath());
  EXPECT_TRUE(ClearLogoList(library, ui).Ok());
  EXPECT_FALSE(fs::exists(ListPath()));
}

// ---- Counters -------------------------------------------------------------

TEST(LogoCounters, TotalInKilobytesRoundsHalvesToEven) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0k/128k"},    {511, "0k/128k"},  {512, "0k/128k"},   {513, "1k/128k"},       {1535, "1k/128k"},
      {1536, "2k/128k"}, {2560, "2k/128k"}, {3584, "4k/128k"}, {131071, "128k/128k"}};
  for (const auto& [total, text] : cases) EXPECT_EQ(LogoTotalText(total), text) << total;
}

// ---- Preview ----------------------------------------------------------------

TEST(LogoPreviewBox, LargeLogosAreStretchedAtTwelveTwipsAPixel) {
  struct Case {
    int32_t width, height;
    bool stretched;
    int64_t widthTwips, heightTwips;
  };
  for (const Case c : {Case{280, 350, false, 280 * 15, 350 * 15}, Case{281, 10, true, 3372, 120},
                       Case{10, 351, true, 120, 4212}, Case{8, 8, false, 120, 120}}) {
    const PreviewBox box = PreviewBoxFor(c.width, c.height);
    EXPECT_EQ(box.stretched, c.stretched) << c.width << "x" << c.height;
    EXPECT_EQ(box.widthTwips, c.widthTwips) << c.width << "x" << c.height;
    EXPECT_EQ(box.heightTwips, c.heightTwips) << c.width << "x" << c.height;
  }
}

TEST_F(LogoLibraryTest, PreviewReadsTheClickedRecordAndSaysWhenItsFileIsGoneOrChanged) {
  const fs::path a = Bmp("a.bmp", MakeBmp(Blank(281, 10)));
  const fs::path b = Bmp("b.bmp", kSmall);
  ASSERT_TRUE(Add(a).Ok());
  ASSERT_TRUE(Add(b).Ok());

  LogoPreview first = PreviewLogo(library, 1);
  ASSERT_TRUE(first.found);
  EXPECT_EQ(first.record.path, a.string());
  EXPECT_EQ(first.file.state, ListedFileState::Ok);
  EXPECT_TRUE(first.box.stretched);
  EXPECT_EQ(first.box.widthTwips, 3372);
  EXPECT_EQ(first.bmp, ReadBytes(a));
  EXPECT_EQ(PreviewLogo(library, 9).record.path, b.string()) << "past the end: the last record read";

  WriteBytes(b, MakeBmp(Blank(16, 8)));
  const LogoPreview changed = PreviewLogo(library, 2);
  EXPECT_EQ(changed.file.state, ListedFileState::Changed);
  EXPECT_EQ(changed.file.problem, "Logo 2 (" + b.string() +
                                      ") has changed since it was added (listed: 94 bytes, 8 x 8; now: 94 bytes, 16 x 8).");
  WriteBytes(b, With(kSmall, 0, 'X'));
  EXPECT_EQ(PreviewLogo(library, 2).file.problem,
            "Logo 2 (" + b.string() + ") has changed since it was added: it is now not a BMP file.");
  fs::remove(b);
  const LogoPreview gone = PreviewLogo(library, 2);
  EXPECT_EQ(gone.file.state, ListedFileState::Gone);
  EXPECT_EQ(gone.file.problem, "Logo 2 (" + b.string() + ") is gone: " + b.string() + ": No such file or directory");
  EXPECT_TRUE(gone.bmp.empty());
}

}  // namespace
}  // namespace kestrova::test
