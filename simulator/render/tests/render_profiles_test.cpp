// The printer profiles on rendered dots. In generic every standard ESC t
// table iconv maps, UTF-8 and the four double-byte sets are drawn from the
// system fonts: each cell is the glyph of the character the test's own iconv
// makes of the bytes. The row-cell codes of the test program's Kanji lines
// draw as their Shift_JIS codes draw after FS C 1: in kx510 from the
// compound-word font, by default and after FS C 0, in generic after FS C 0.
// The commands of other dialects are drawn in
// generic as their ESC/POS counterparts are, and in kx510 taken, said and
// not drawn; in neither do their parameters print as text.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>

#include "escpos/font_layout.h"
#include "simulator/commands/code_pages.h"
#include "simulator/render/system_fonts.h"
#include "simulator/render/tests/render_support.h"

// A setup names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter::test {
namespace {

namespace font = escpos::font;

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kFs = 0x1C, kLf = 0x0A;
constexpr int kLeft = 32;  // the print area on 80 mm paper starts here
const RenderSetup kGeneric{.profile = {Profile::kGeneric}};

SystemFonts& Fonts() {
  static SystemFonts fonts;
  return fonts;
}

// The glyph the generic profile draws a code point with: the system fonts' or a box.
Bitmap Expected(char32_t c, bool wide, int fontB = 0) {
  const int w = (fontB ? font::kFontBWidth : font::kFontAWidth) * (wide ? 2 : 1);
  const int h = fontB ? font::kFontBHeight : font::kFontAHeight;
  if (auto glyph = Fonts().Glyph(c, w, h, wide)) return *glyph;
  Bitmap box(w, h);
  box.Fill(1, 1, w - 2, h - 2);
  box.Fill(2, 2, w - 4, h - 4, false);
  return box;
}

// The line at the top of the receipt holds these characters, cell after cell.
void ExpectLine(const Bitmap& dots, const std::u32string& text, bool wideCjk) {
  int x = kLeft;
  for (char32_t c : text) {
    const bool wide = wideCjk && IsWideCharacter(c);
    const Bitmap glyph = Expected(c, wide);
    EXPECT_TRUE(SameDots(dots, x, font::kFontAHeight - glyph.Height(), glyph)) << "U+" << std::hex << int(c);
    x += glyph.Width();
  }
  EXPECT_TRUE(Bounds(dots)) << "something is printed";
}

class RendererProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Fonts().Missing().empty()) << Fonts().Missing().front();
    ASSERT_EQ(DefaultFontImage().size(), font::kImageSize);
  }
};

struct TableCase {
  const char* name;
  uint8_t n;  // ESC t n
  const char* charset;
  const char* text;
};

class GenericTable : public RendererProfileTest, public ::testing::WithParamInterface<TableCase> {};

// Text in a standard table is drawn cell by cell as the characters iconv
// makes of its bytes, and the log shows it as those characters.
TEST_P(GenericTable, DrawsTheCharactersOfItsBytes) {
  const TableCase& c = GetParam();
  const Bytes text = Encoded(c.text, c.charset);
  ASSERT_FALSE(text.empty());
  const Rendered r = Render(Cat({{kEsc, 't', c.n}, text, {kLf}}), kGeneric);
  ASSERT_EQ(r.receipts.size(), 1u);
  ExpectLine(r.receipts[0].dots, CodePoints(c.text), false);
  EXPECT_EQ(r.Lines(std::string("text \"") + c.text + "\"").size(), 1u);
  EXPECT_TRUE(r.Lines("box").empty()) << r.Lines("box").front();
  // The kx510 holds the six code pages of its font data image only, and says so.
  const Rendered kx510 = Render(Cat({{kEsc, 't', c.n}, text, {kLf}}));
  EXPECT_EQ(kx510.Lines("no code page has position " + std::to_string(c.n) + " in the font data image").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, GenericTable,
    ::testing::Values(TableCase{"PC851_Greek", 11, "CP851", "Αθήνα"}, TableCase{"PC857_Turkish", 13, "CP857", "İğşü"},
                      TableCase{"PC737_Greek", 14, "CP737", "Ελλάδα"},
                      TableCase{"ISO8859_7_Greek", 15, "ISO-8859-7", "Καλημέρα"},
                      TableCase{"WPC1252", 16, "CP1252", "Grüße€œ"}, TableCase{"PC866_Cyrillic", 17, "CP866", "Привет"},
                      TableCase{"PC852_Latin2", 18, "CP852", "Łódź"}, TableCase{"PC858_Euro", 19, "CP858", "5,00€"},
                      TableCase{"PC855_Cyrillic", 34, "CP855", "Ђурђевдан"}, TableCase{"PC869_Greek", 38, "CP869", "Ώρα"},
                      TableCase{"ISO8859_2", 39, "ISO-8859-2", "Żółw"}, TableCase{"ISO8859_15", 40, "ISO-8859-15", "€Šž"},
                      TableCase{"PC1125_Ukrainian", 44, "CP1125", "Їжак"}, TableCase{"WPC1250", 45, "CP1250", "Čeština"},
                      TableCase{"WPC1251", 46, "CP1251", "Съешь"}, TableCase{"WPC1253", 47, "CP1253", "Ώρα"},
                      TableCase{"WPC1254", 48, "CP1254", "Şişli"}, TableCase{"WPC1257_Baltic", 51, "CP1257", "Ąžuolas"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes of a charset as code points, through the test's iconv.
std::u32string Decoded(const Bytes& bytes, const char* charset) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  Bytes in = bytes, out(4 * bytes.size() + 8);
  char* inp = reinterpret_cast<char*>(in.data());
  char* outp = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  std::u32string text;
  for (size_t i = 0; ok && i + 4 <= out.size() - outLeft; i += 4) {
    text += static_cast<char32_t>(out[i] | out[i + 1] << 8 | out[i + 2] << 16 | static_cast<uint32_t>(out[i + 3]) << 24);
  }
  return text;
}

// Every character of every standard table is drawn as the system fonts have
// it; one they all lack is a box, and the log says which.
TEST_F(RendererProfileTest, EveryStandardTableDrawsItsCharacters) {
  for (const StandardTable& table : StandardTables()) {
    SCOPED_TRACE(table.name);
    Bytes bytes = {kEsc, 't', table.n};
    std::vector<std::pair<char32_t, int>> cells;  // code point and line
    for (int b = 0x80, column = 0; b < 0x100; ++b) {
      // The katakana table's half-width katakana are iconv's; its other characters are checked below.
      const char* charset = table.charset == std::string(kKatakanaTable) ? "SHIFT_JIS" : table.charset;
      const std::u32string decoded = Decoded({static_cast<uint8_t>(b)}, charset);
      if (decoded.size() != 1) continue;
      const char32_t cp = decoded[0];
      if (cp < 0xA0) continue;  // the C1 controls of the ISO tables
      bytes.push_back(static_cast<uint8_t>(b));
      cells.push_back({cp, static_cast<int>(cells.size() / 40)});
      if (++column == 40) {
        bytes.push_back(kLf);
        column = 0;
      }
    }
    bytes.push_back(kLf);
    const Rendered r = Render(bytes, kGeneric);
    ASSERT_EQ(r.receipts.size(), 1u);
    size_t boxes = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      const auto [cp, line] = cells[i];
      const int x = kLeft + static_cast<int>(i % 40) * font::kFontAWidth;
      ASSERT_TRUE(SameDots(r.receipts[0].dots, x, line * 30, Expected(cp, false))) << "U+" << std::hex << int(cp);
      boxes += !Fonts().Glyph(cp, font::kFontAWidth, font::kFontAHeight, false);
    }
    EXPECT_EQ(r.Lines("drawn as a box").size(), boxes);
    EXPECT_GE(cells.size(), 20u) << "iconv maps the table";
  }
}

// The katakana table's box drawing (what encoders rule lines with) and symbols.
TEST_F(RendererProfileTest, KatakanaTableDrawsItsBoxDrawing) {
  const Bytes bytes = {0x98, 0x95, 0x91, 0x99, 0x96, 0x8F, 0x9A, 0x9B, 0x87, 0xE8, 0xF1, 0xA6};
  const std::u32string text = U"┌─┬┐│┼└┘█♠円ｦ";
  const Rendered r = Render(Cat({{kEsc, 't', 1}, bytes, {kLf}}), kGeneric);
  ASSERT_EQ(r.receipts.size(), 1u);
  ExpectLine(r.receipts[0].dots, text, false);
  EXPECT_TRUE(r.Lines("box").empty());
}

// Without the fonts (here a folder of none) every character is a box, and the
// receipt says which fonts are missing.
TEST_F(RendererProfileTest, MissingFontsAreSaid) {
  RenderOptions options;
  options.fonts = {DefaultFontImage(), CompoundFontFolder()};
  options.systemFonts = {"/nonexistent/terminus.otb"};
  PrinterEngine::Options eo;
  eo.profile = {Profile::kGeneric};
  PrinterEngine engine(eo);
  MemorySink sink;
  ReceiptRenderer renderer(options, sink);
  engine.SetPageObserver(&renderer);
  engine.Receive(B("Ab\n"));
  engine.FlushPage();
  engine.SetPageObserver(nullptr);
  const auto lines = engine.LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l == "page: fonts of the generic profile missing: /nonexistent/terminus.otb cannot be opened";
            }), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("drawn as a box") != std::string::npos; }),
            2);
  ASSERT_EQ(sink.receipts.size(), 1u);
  EXPECT_TRUE(SameDots(sink.receipts[0].dots, kLeft, 0, Expected(0x10FFFF, false))) << "a box";
}

// UTF-8 (FS ( C): every character its glyph, the East Asian wide ones two cells wide.
TEST_F(RendererProfileTest, Utf8DrawsEveryCharacter) {
  const std::string text = "Ωμέγα €5 你好世界 ありがとう 안녕";
  const Rendered r = Render(Cat({{kFs, '(', 'C', 2, 0, 48, 2}, B(text), {kLf}}), kGeneric);
  ASSERT_EQ(r.receipts.size(), 1u);
  ExpectLine(r.receipts[0].dots, CodePoints(text), true);
  EXPECT_EQ(r.Lines("text \"" + text + "\"").size(), 1u);
  EXPECT_TRUE(r.Lines("box").empty());
}

struct DoubleByteCase {
  const char* name;
  Bytes select;             // what chooses the set and Kanji mode
  DoubleByteSetId profileSet;
  const char* charset;      // the test's iconv
  const char* text;
};

class GenericDoubleByte : public RendererProfileTest, public ::testing::WithParamInterface<DoubleByteCase> {};

// Double-byte text of each set the generic profile holds: its codes drawn as
// their characters, two cells wide.
TEST_P(GenericDoubleByte, DrawsTheCharactersOfItsCodes) {
  const DoubleByteCase& c = GetParam();
  const Bytes codes = Encoded(c.text, c.charset);
  ASSERT_FALSE(codes.empty());
  const Rendered r = Render(Cat({c.select, codes, {kLf}}), {.profile = {Profile::kGeneric, c.profileSet}});
  ASSERT_EQ(r.receipts.size(), 1u);
  ExpectLine(r.receipts[0].dots, CodePoints(c.text), true);
  EXPECT_EQ(r.Lines(std::string("text \"") + c.text + "\"").size(), 1u);
  EXPECT_TRUE(r.Lines("box").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, GenericDoubleByte,
    ::testing::Values(
        DoubleByteCase{"GB18030_ByDefault", {kFs, '&'}, DoubleByteSetId::kGb18030, "GB18030", "收据合计"},
        DoubleByteCase{"GB18030_FourByteCode", {kFs, '&'}, DoubleByteSetId::kGb18030, "GB18030", "㐀丂"},
        DoubleByteCase{"GB18030_ByChina", {kEsc, 'R', 15, kFs, '&'}, DoubleByteSetId::kBig5, "GB18030", "中文"},
        DoubleByteCase{"Big5_OfTheProfile", {kFs, '&'}, DoubleByteSetId::kBig5, "BIG5", "繁體收據"},
        DoubleByteCase{"ShiftJis_ByFsC1", {kFs, 'C', 1}, DoubleByteSetId::kGb18030, "CP932", "領収書です"},
        DoubleByteCase{"ShiftJis_ByJapan", {kEsc, 'R', 8, kFs, '&'}, DoubleByteSetId::kGb18030, "CP932", "合計"},
        DoubleByteCase{"KsC5601_ByKorea", {kEsc, 'R', 13, kFs, '&'}, DoubleByteSetId::kGb18030, "CP949", "영수증"}),
    [](const auto& info) { return std::string(info.param.name); });

// The test program's Kanji lines: JIS X 0208 row-cell codes as hexadecimal pairs.
Bytes KanjiLine(int n) {
  static const char* const kLines[] = {"242A244F24682426243424362424245E2439", "4D2D246A46712426243424362424245E2439",
                                       "242A3835352424472439242B"};
  Bytes out;
  const std::string hex = kLines[n];
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The same codes in another form, through the test's iconv of ISO-2022-JP
// (the row-cell codes after ESC $ B).
Bytes Converted(const Bytes& jis, const char* charset) {
  iconv_t cd = iconv_open(charset, "ISO-2022-JP");
  Bytes in = Cat({{kEsc, '$', 'B'}, jis, {kEsc, '(', 'B'}}), out(64);
  char* inp = reinterpret_cast<char*>(in.data());
  char* outp = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(ok ? out.size() - outLeft : 0);
  return out;
}

// JIS row-cell codes in Kanji mode draw the characters they are: in kx510
// the JIS X 0208 compound-word font's glyphs, as the same characters in
// Shift_JIS after FS C 1 draw, whether FS C 0 chose the row-cell codes or
// nothing chose (the codes the font is indexed by); in generic, after FS C 0,
// the system fonts' glyphs. The log shows them as text.
TEST_F(RendererProfileTest, JisCodesDrawTheKanjiScenario) {
  tovek::test::TempFolder state;
  WriteJapaneseRecord(state);
  const RenderSetup kx510{.stateFolder = state.Path().string()};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    const Bytes jis = KanjiLine(n);
    const Bytes sjis = Converted(jis, "SHIFT_JIS");
    const Bytes utf8 = Converted(jis, "UTF-8");
    ASSERT_EQ(sjis.size(), jis.size());
    const std::string text(utf8.begin(), utf8.end());
    const Rendered shiftJis = Render(Cat({{kFs, 'C', 1, kFs, '&'}, sjis, {kLf}}), kx510);
    ASSERT_EQ(shiftJis.receipts.size(), 1u);
    EXPECT_TRUE(Bounds(shiftJis.receipts[0].dots));
    EXPECT_EQ(shiftJis.Lines("text \"" + text + "\"").size(), 1u);
    for (const Bytes& select : {Bytes{kFs, 'C', 0}, Bytes{}}) {
      SCOPED_TRACE(select.empty() ? "no code system chosen" : "FS C 0");
      const Rendered rowCell = Render(Cat({select, {kFs, '&'}, jis, {kLf}}), kx510);
      ASSERT_EQ(rowCell.receipts.size(), 1u);
      EXPECT_EQ(rowCell.receipts[0].dots, shiftJis.receipts[0].dots);
      EXPECT_EQ(rowCell.Lines("text \"" + text + "\"").size(), 1u);
    }
    const Rendered generic = Render(Cat({{kFs, 'C', 0, kFs, '&'}, jis, {kLf}}), kGeneric);
    ASSERT_EQ(generic.receipts.size(), 1u);
    ExpectLine(generic.receipts[0].dots, CodePoints(text), true);
    // Without Kanji mode, or after FS C 1, the same bytes are single-byte text.
    for (const Bytes& select : {Bytes{kFs, 'C', 0}, Bytes{kFs, 'C', 1, kFs, '&'}}) {
      const Rendered plain = Render(Cat({select, jis, {kLf}}), kGeneric);
      EXPECT_EQ(plain.Lines("text \"" + std::string(jis.begin(), jis.end()) + "\"").size(), 1u);
    }
  }
}

struct DialectCase {
  const char* name;
  Bytes bytes;
  Bytes generic;  // the ESC/POS bytes it draws as in generic
  Bytes kx510;    // what the kx510 draws of it
  int foreign;    // its commands the kx510 does not know
};

// The text the log shows printed, its runs joined.
std::string PrintedText(const Rendered& r) {
  std::string text;
  for (const std::string& line : r.Lines("text \"")) text += line.substr(6, line.size() - 7);
  return text;
}

class OtherDialect : public RendererProfileTest, public ::testing::WithParamInterface<DialectCase> {};

// A command of another dialect is drawn in generic as its ESC/POS
// counterpart; the kx510 takes it whole, says it does not know it and draws
// the rest as if it had not come. Its parameters never print as text.
TEST_P(OtherDialect, IsDrawnInGenericAndSaidInKx510) {
  const DialectCase& c = GetParam();
  const Bytes text = B("Ab\n");
  for (const bool generic : {true, false}) {
    SCOPED_TRACE(generic ? "generic" : "kx510");
    const RenderSetup setup = generic ? kGeneric : RenderSetup{};
    const Rendered r = Render(Cat({c.bytes, text}), setup);
    const Rendered want = Render(Cat({generic ? c.generic : c.kx510, text}), setup);
    ASSERT_EQ(r.receipts.size(), want.receipts.size());
    for (size_t i = 0; i < r.receipts.size(); ++i) EXPECT_EQ(r.receipts[i].dots, want.receipts[i].dots);
    EXPECT_EQ(PrintedText(r), PrintedText(want)) << "no parameter prints as text";
    EXPECT_TRUE(r.Lines("unknown command").empty());
    EXPECT_EQ(r.Lines("profile does not know").size(), generic ? 0u : static_cast<size_t>(c.foreign));
  }
}

Bytes QrCode(uint8_t module, uint8_t level, const std::string& data) {
  const uint8_t n = static_cast<uint8_t>(data.size() + 3);
  return Cat({{kGs, '(', 'k', 3, 0, 49, 67, module, kGs, '(', 'k', 3, 0, 49, 69, level},
              {kGs, '(', 'k', n, 0, 49, 80, 48}, B(data), {kGs, '(', 'k', 3, 0, 49, 81, 48}});
}

const std::string kUrl = "https://example.com/r/4711";
const Bytes kBarcode = Cat({{kGs, 'h', 40, kGs, 'k', 73, 6}, B("{B4711")});

INSTANTIATE_TEST_SUITE_P(
    Commands, OtherDialect,
    ::testing::Values(
        // ESC 4 without a parameter took ESC - 0 for one: the underline stayed, a "-" printed.
        DialectCase{"BareItalicBeforeUnderlineOff", {kEsc, '-', 1, kEsc, '4', kEsc, '-', 0},
                    {kEsc, '-', 1, kEsc, '4', 1, kEsc, '-', 0}, {kEsc, '-', 1, kEsc, '-', 0}, 1},
        DialectCase{"ItalicOffWithoutAParameter", {kEsc, '4', 1, 'X', kEsc, '5'}, {kEsc, '4', 1, 'X', kEsc, '4', 0},
                    {kEsc, '4', 1, 'X'}, 1},
        DialectCase{"CondensedByEscSiAndDc2", {kEsc, 0x0F, 'X', 0x12}, {kEsc, 'M', 1, 'X', kEsc, 'M', 0}, {'X'}, 2},
        DialectCase{"CondensedBySi", {0x0F}, {kEsc, 'M', 1}, {}, 1},
        DialectCase{"Buzzer", {0x07}, {}, {}, 1},
        DialectCase{"BarcodeLeftSpacing", Cat({{kGs, 'x', 40}, kBarcode}),
                    Cat({{kGs, 'L', 40, 0}, kBarcode, {kGs, 'L', 0, 0}}), kBarcode, 1},
        DialectCase{"QrCodeOfGsZAndEscZ",
                    Cat({{kGs, 'Z', 2, kEsc, 'Z', 0, 'M', 4, static_cast<uint8_t>(kUrl.size()), 0}, B(kUrl)}),
                    QrCode(4, 49, kUrl), {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The QR Code of GS Z / ESC Z reads back in generic.
TEST_F(RendererProfileTest, EscZQrCodeReadsBack) {
  const Rendered r =
      Render(Cat({{kGs, 'Z', 2, kEsc, 'Z', 0, 'L', 5, static_cast<uint8_t>(kUrl.size()), 0}, B(kUrl), {kLf}}), kGeneric);
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_EQ(Decode(r.receipts[0].dots, ZXing::BarcodeFormat::QRCode), kUrl);
}

}  // namespace
}  // namespace tovek::vprinter::test
