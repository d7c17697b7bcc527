// Symbols on rendered dots, read back by zxing-cpp: GS1-128 from its
// application identifiers as plain digits (the FNC1 implied) or in
// parentheses, a check digit error said and the bars drawn as sent; the
// MaxiCode, Aztec Code and DataMatrix of GS ( k at their module sizes, with
// the size the printer answers for them.
#include <gtest/gtest.h>

#include <cstdio>

#include "simulator/render/tests/render_support.h"
#include "simulator/symbols/symbols.h"

// A setup names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter::test {
namespace {

constexpr uint8_t kEsc = 0x1B, kGs = 0x1D, kLf = 0x0A;

struct Gs1Case {
  const char* name;
  std::string data;     // as GS k 74 sends it
  std::string decoded;  // what a scanner reads: the identifiers and their data, FNC1 as GS
  std::string text;     // the human-readable text below the bars
  std::string note;     // said on the command's line, if anything
};

class Gs1Barcode : public ::testing::TestWithParam<Gs1Case> {};

TEST_P(Gs1Barcode, ReadsBackAsGs1) {
  const Gs1Case& c = GetParam();
  const Rendered r = Render(Cat({{kGs, 'h', 60, kGs, 'w', 2, kGs, 'H', 2, kGs, 'k', 74, static_cast<uint8_t>(c.data.size())},
                                 B(c.data), {kLf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  const auto result = Read(r.receipts[0].dots, ZXing::BarcodeFormat::Code128);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text(), c.decoded);
  EXPECT_EQ(result->symbologyIdentifier(), "]C1") << "GS1: FNC1 first";
  EXPECT_TRUE(r.Lines("not drawn").empty()) << r.Lines("not drawn").front();
  if (!c.note.empty()) {
    EXPECT_EQ(r.Lines(c.note).size(), 1u) << r.Lines("GS k").front();
  }
  EXPECT_EQ(r.Lines("check digit error").size(), c.note.empty() ? 0u : 1u);
  // The text of GS H is the bracketed form with parentheses.
  std::string error;
  std::string note;
  const auto bracketed = Gs1Bracketed(std::span(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()),
                                      &note, &error);
  ASSERT_TRUE(bracketed) << error;
  std::string text = *bracketed;
  for (char& ch : text) ch = ch == '[' ? '(' : ch == ']' ? ')' : ch;
  EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Data, Gs1Barcode,
    ::testing::Values(
        Gs1Case{"PlainDigits", "0109501101530003", "0109501101530003", "(01)09501101530003", ""},
        Gs1Case{"FixedThenVariable", "010950110153000310ABC123", "010950110153000310ABC123",
                "(01)09501101530003(10)ABC123", ""},
        Gs1Case{"VariableEndedByFnc1", "10ABC{10109501101530003", "10ABC\x1D" "0109501101530003",
                "(10)ABC(01)09501101530003", ""},
        Gs1Case{"VariableEndedByGs", "21SN42\x1D" "17251231", "21SN42\x1D" "17251231", "(21)SN42(17)251231", ""},
        Gs1Case{"FourDigitIdentifier", "01095011015300033103000750", "01095011015300033103000750",
                "(01)09501101530003(3103)000750", ""},
        Gs1Case{"Parenthesized", "(01)09501101530003(17)251231", "010950110153000317251231",
                "(01)09501101530003(17)251231", ""},
        Gs1Case{"CheckDigitError", "0109501101530004", "0109501101530004", "(01)09501101530004",
                "check digit error: (01)09501101530004 ends in 4, its check digit is 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Data that holds no identifier of the table, or one cut short, is not drawn and said.
TEST(Gs1BarcodeRefused, SaysWhyItIsNotDrawn) {
  struct Case {
    std::string data, said;
  };
  for (const Case& c : {Case{"2399", "GS1 data holds no application identifier at \"2399\""},
                        Case{"01095011", "(01) needs 14 characters, 6 came"},
                        Case{"(23)X", "GS1 data holds the unknown application identifier (23)"}}) {
    SCOPED_TRACE(c.data);
    const Rendered r = Render(Cat({{kGs, 'k', 74, static_cast<uint8_t>(c.data.size())}, B(c.data), {kLf}}));
    EXPECT_TRUE(r.receipts.empty());
    EXPECT_EQ(r.Lines("not drawn: GS1-128: " + c.said).size(), 1u);
  }
}

Bytes Fn(uint8_t cn, uint8_t fn, const Bytes& args) {
  const size_t n = args.size() + 2;
  return Cat({{kGs, '(', 'k', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), cn, fn}, args});
}

struct SymbolCase {
  const char* name;
  uint8_t cn;
  Bytes settings;  // the functions before the data
  int moduleSize;  // dots a module (0: drawn as dots)
  ZXing::BarcodeFormat format;
  bool pure;
};

class StoredSymbol : public ::testing::TestWithParam<SymbolCase> {};

// Stored with fn 80 and printed with fn 81, the symbol reads back; its
// module size shows in the size of the drawing, and fn 82 answers that size.
TEST_P(StoredSymbol, ReadsBackAndAnswersItsSize) {
  const SymbolCase& c = GetParam();
  const std::string data = "Receipt 4711 total 5.70";
  const Bytes store = Fn(c.cn, 80, Cat({{48}, B(data)}));
  const Rendered r = Render(Cat({c.settings, store, {kEsc, 'a', 1}, Fn(c.cn, 81, {48}), {kLf}}));
  ASSERT_EQ(r.receipts.size(), 1u);
  EXPECT_TRUE(r.Lines("not drawn").empty()) << r.Lines("not drawn").front();
  EXPECT_EQ(Decode(r.receipts[0].dots, c.format, c.pure), data);
  const auto box = Bounds(r.receipts[0].dots);
  ASSERT_TRUE(box);
  const int width = box->x1 - box->x0 + 1, height = box->y1 - box->y0 + 1;
  if (c.moduleSize) {
    EXPECT_EQ(width % c.moduleSize, 0);
    EXPECT_EQ(height % c.moduleSize, 0);
  } else {
    EXPECT_NEAR(width, 28 * 8, 16) << "a MaxiCode is about 28 mm wide";
  }
  // The size answer: 37 76, the width and height as digits each ended by 1F, 30, NUL.
  PrinterEngine engine({});
  engine.Receive(Cat({c.settings, store, Fn(c.cn, 82, {48})}));
  const Bytes answer = engine.TakeAnswers(true);
  const std::string text(answer.begin(), answer.end());
  int answeredWidth = 0, answeredHeight = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "\x37\x76%d\x1F%d\x1F" "0", &answeredWidth, &answeredHeight), 2) << text;
  EXPECT_EQ(text.back(), '\0');
  // The symbol's size, its quiet margin within it (at most a module or a few dots a side).
  const int margin = 2 * std::max(c.moduleSize, 4);
  EXPECT_GE(answeredWidth, width);
  EXPECT_LE(answeredWidth, width + margin);
  EXPECT_GE(answeredHeight, height);
  EXPECT_LE(answeredHeight, height + margin);
}

INSTANTIATE_TEST_SUITE_P(
    Symbologies, StoredSymbol,
    ::testing::Values(
        SymbolCase{"MaxiCodeMode4", 50, Fn(50, 65, {52}), 0, ZXing::BarcodeFormat::MaxiCode, true},
        SymbolCase{"AztecFullRange", 53, Cat({Fn(53, 48, {0, 0}), Fn(53, 67, {5}), Fn(53, 69, {23})}), 5,
                   ZXing::BarcodeFormat::Aztec, false},
        SymbolCase{"AztecCompact", 53, Cat({Fn(53, 48, {1, 4}), Fn(53, 67, {4})}), 4, ZXing::BarcodeFormat::Aztec,
                   false},
        SymbolCase{"DataMatrixSquare", 54, Cat({Fn(54, 66, {0, 0, 0}), Fn(54, 67, {6})}), 6,
                   ZXing::BarcodeFormat::DataMatrix, false},
        SymbolCase{"DataMatrixRectangle", 54, Cat({Fn(54, 66, {1, 48, 16}), Fn(54, 67, {4})}), 4,
                   ZXing::BarcodeFormat::DataMatrix, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A DataMatrix of the size asked for: 16 rows of 48 modules.
TEST(StoredSymbolSize, DataMatrixTakesTheAskedSize) {
  DataMatrixSymbol matrix;
  matrix.rectangle = true;
  matrix.columns = 48;
  matrix.rows = 16;
  matrix.data = {'4', '7', '1', '1'};
  const SymbolResult r = EncodeDataMatrix(matrix);
  ASSERT_TRUE(r.modules) << r.error;
  EXPECT_EQ(r.modules->width, 48);
  EXPECT_EQ(r.modules->rows, 16);
  EXPECT_EQ(r.modules->note, "");
}

}  // namespace
}  // namespace tovek::vprinter::test
