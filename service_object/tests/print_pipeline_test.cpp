// The print pipeline as tables of input and bytes: the escape sequence
// translation, hexadecimal decoding, the text conversion and the text and
// paper methods, written to a sink that records what they send.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/opos/opos_constants.h"
#include "service_object/print/escape_sequences.h"
#include "service_object/print/print_pipeline.h"
#include "service_object/print/text_encoding.h"
#include "service_object/tests/recorders.h"

namespace {

using tovek::so::ByteSink;
using tovek::so::PrintContext;
using tovek::so::ServiceObjectState;
using tovek::so::TextEncoder;

using sotest::RecordingSink;

// A sink, a state and a context around them, as a service object has them
// after OpenService.
struct Printer {
  // The context works on this sink and state, not on copies: tests change the state after
  // construction and the next call follows it. Members are initialised in the order they are
  // declared, so sink and state must stay above context.
  explicit Printer(int comPortNumber = 1) : context{sink, state, comPortNumber} {
    state.MapMode = PTR_MM_DOTS;
    // A start value other than the 42 that some commands set, so that a test can tell whether a
    // command changed it.
    state.RecLineChars = 58;
  }
  RecordingSink sink;
  ServiceObjectState state;
  PrintContext context;
  TextEncoder encoder;
};

// The ESC stands in a literal of its own because a hexadecimal escape takes every hex digit after
// it: "\x1b" followed directly by a letter such as b would become one larger number.
std::string Esc(const std::string& sequence) { return "\x1b" + sequence; }
std::u16string Esc16(const std::u16string& sequence) { return u"\x1b" + sequence; }

// Runs one sequence on a new Printer and gives what reached the sink, as two-digit uppercase hex
// with spaces between. Opening and closing the port show up in the same text as [open] and
// [close], so a row checks their place among the bytes too.
std::string Translated(const std::string& sequence, int comPortNumber = 1, LONG linesToCut = 0) {
  Printer p(comPortNumber);
  p.state.RecLinesToPaperCut = linesToCut;
  tovek::so::TranslateSequence(p.context, sequence);
  return p.sink.Take();
}

// ---- The exact matches: every row of the table -----------------------------------

struct ExactCase {
  const char* name;
  const char* sequence;  // after the ESC
  const char* bytes;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExactCase. Without it a failure would show the raw bytes of the struct instead of the row's
// name.
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

// An exact match is not the same as the suffix rule for a similar sequence: "|2C" sends 1B 21 20,
// while "|2hC" in the suffix table sends 1D 21 10.
const ExactCase kExactCases[] = {
    {"RightJustify", "|rA", "1B 61 02"},
    {"Centre", "|cA", "1B 61 01"},
    {"Normal", "|N", "1B 61 00 1D 21 00 1B 47 00 1B 2D 00 1D 42 00 1B 21 00"},
    {"BitImageNormal", "|0B", "1D 2F 00"},
    {"BitImageOneIsQuadruple", "|1B", "1D 2F 03"},
    {"BitImageDoubleHeight", "|2B", "1D 2F 02"},
    {"BitImageQuadruple", "|3B", "1D 2F 03"},
    {"NormalSize", "|1C", "1D 21 00"},
    {"DoubleWidth", "|2C", "1B 21 20"},
    {"DoubleHeight", "|3C", "1B 21 10"},
    {"DoubleWidthAndHeight", "|4C", "1B 21 30"},
    {"UnderlineOne", "|1uC", "1B 2D 01"},
    {"UnderlineBare", "|uC", "1B 2D 01"},
    {"UnderlineTwo", "|2uC", "1B 2D 02"},
    {"Bold", "|bC", "1B 47 01"},
    {"ReverseExactlyThis", "|rvC", "1D 42 01 1B 21 00"},  // the height rule stays out
};

class ExactRuleTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactRuleTest, SendsItsBytes) {
  const ExactCase& c = GetParam();
  EXPECT_EQ(Translated(Esc(c.sequence)), c.bytes);
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ExactRuleTest, ::testing::ValuesIn(kExactCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExactRuleTable, EveryRowHasACase) {
  std::set<std::string> covered;
  for (const ExactCase& c : kExactCases) covered.insert(c.sequence);
  // Each rule must have a case; the size comparison after the loop then catches the other
  // direction, a case for a sequence that is not in the table. Both checks are needed to keep the
  // two tables equal.
  for (const tovek::so::ExactRule& rule : tovek::so::kExactRules) {
    EXPECT_TRUE(covered.count(std::string(rule.sequence))) << "no case for " << rule.sequence;
  }
  EXPECT_EQ(covered.size(), std::size(tovek::so::kExactRules));
}

// ---- The suffix rules -------------------------------------------------------------

struct SuffixCase {
  const char* name;
  // Unlike ExactCase, this holds the whole input, because some rows test a first character that is
  // not ESC, or no character at all.
  std::string data;  // with its ESC
  // Decides whether a cut with a value closes the port: "|50P" closes COM1 and COM2 but leaves
  // COM3 open.
  int comPortNumber;
  // Goes to RecLinesToPaperCut, which "fP" and "sP" feed before they cut. Only its low byte is
  // sent: 259 is 0x103, so the feed is 03.
  LONG linesToCut;
  const char* bytes;
};

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

// How the values come about: "uF" divides by ten, sends at least 1 and keeps the low byte, so 500
// gives 50 (32), 5 gives 01 and 3000 gives 300, 0x12C, sent as 2C. "hC" sends (n - 1) * 16 and
// "vC" n - 1, so a missing value, read as 0, wraps to F0 and FF. In "|5uF|2lF" the text before
// "lF" is "5uF|2", which reads as 5, so five lines are fed and the 2 has no effect.
const SuffixCase kSuffixCases[] = {
    {"FeedUnits", Esc("|500uF"), 1, 0, "1D 50 00 00 1B 4A 32"},
    {"FeedUnitsNoValue", Esc("|uF"), 1, 0, "1D 50 00 00 1B 4A 01"},
    {"FeedUnitsBelowTen", Esc("|5uF"), 1, 0, "1D 50 00 00 1B 4A 01"},
    {"FeedUnitsLowByte", Esc("|3000uF"), 1, 0, "1D 50 00 00 1B 4A 2C"},
    {"FeedLinesNoValue", Esc("|lF"), 1, 0, "1B 64 01"},
    {"FeedLines", Esc("|3lF"), 1, 0, "1B 64 03"},
    {"FeedLinesLowByte", Esc("|258lF"), 1, 0, "1B 64 02"},
    {"Width", Esc("|2hC"), 1, 0, "1D 21 10"},
    {"WidthZero", Esc("|hC"), 1, 0, "1D 21 F0"},
    {"Height", Esc("|2vC"), 1, 0, "1D 21 01"},
    {"HeightZero", Esc("|vC"), 1, 0, "1D 21 FF"},
    {"ReverseWithAValueIsAHeight", Esc("|2rvC"), 1, 0, "1D 21 01"},
    {"FontB0", Esc("|0fT"), 1, 0, "1B 21 01"},
    {"FontB1", Esc("|1fT"), 1, 0, "1B 21 01"},
    {"FontB2", Esc("|2fT"), 1, 0, "1B 21 01"},
    {"FontB3", Esc("|3fT"), 1, 0, ""},
    {"FontBNegative", Esc("|-1fT"), 1, 0, ""},
    {"CutAtOnce", Esc("|P"), 1, 0, "1D 56 01"},
    {"CutAtOnceLeavesCom2Open", Esc("|P"), 2, 0, "1D 56 01"},
    {"CutAtOnceLeavesCom3Open", Esc("|P"), 3, 0, "1D 56 01"},
    {"CutClosesCom1", Esc("|50P"), 1, 0, "1D 56 42 32 [close]"},
    {"CutClosesCom2", Esc("|50P"), 2, 0, "1D 56 42 32 [close]"},
    {"CutLeavesCom3Open", Esc("|50P"), 3, 0, "1D 56 42 32"},
    {"FullCutFeedsToTheCutter", Esc("|90fP"), 1, 3, "1B 64 03 1D 56 42 5A"},
    {"StampCutFeedsToTheCutter", Esc("|90sP"), 2, 3, "1B 64 03 1D 56 42 5A"},
    {"FullCutLinesLowByte", Esc("|fP"), 3, 259, "1B 64 03 1D 56 42 00"},
    {"NotSupported", Esc("|lA"), 1, 0, ""},
    // Several rules in one sequence, in the table's order; each takes S[1]
    // up to its own code as its parameter text.
    {"TwoFeeds", Esc("|5uF|2lF"), 1, 0, "1D 50 00 00 1B 4A 01 1B 64 05"},
    {"FeedAndCut", Esc("|30lF|P"), 1, 0, "1B 64 1E 1D 56 42 1E [close]"},
    // The first character is dropped unread.
    {"AnyFirstCharacter", "x|bC", 1, 0, "1B 47 01"},
    {"Empty", "", 1, 0, ""},
    {"EscapeOnly", "\x1b", 1, 0, ""},
};

class SuffixRuleTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(SuffixRuleTest, SendsItsBytes) {
  const SuffixCase& c = GetParam();
  EXPECT_EQ(Translated(c.data, c.comPortNumber, c.linesToCut), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, SuffixRuleTest, ::testing::ValuesIn(kSuffixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SuffixRuleTable, WidthSetsRecLineCharsAndEveryRuleHasACase) {
  Printer p;
  tovek::so::TranslateSequence(p.context, Esc("|2hC"));
  // The Printer started at 58, so the 42 comes from the width command: translation changes the
  // state as well as sending bytes.
  EXPECT_EQ(p.state.RecLineChars, 42);
  for (const tovek::so::SuffixRule& rule : tovek::so::kSuffixRules) {
    bool found = false;
    // A case counts for a rule when the rule's code appears anywhere in its data, so one row with
    // several codes covers several rules.
    for (const SuffixCase& c : kSuffixCases) found = found || c.data.find(rule.code) != std::string::npos;
    EXPECT_TRUE(found) << "no case for " << rule.code;
  }
}

// ---- atoi -------------------------------------------------------------------------

TEST(AtoiValue, ReadsAsTheCLibraryDoes) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading white space is skipped, then one sign is taken, then digits up to the first other
  // character. In "- 8" the space after the sign ends the number before it has a digit, hence 0.
  const Case cases[] = {
      {"500", 500},     {"-3", -3},      {"+7", 7},        {"007", 7},          {"12ab", 12},       {"ab", 0},
      {"", 0},          {"  42", 42},    {"\t-8x", -8},    {"- 8", 0},          {"2147483647", INT32_MAX},
      {"4294967297", 1},  // beyond int: the low 32 bits
      {"99999999999999999999", -1},  // beyond a 64-bit long: its limit, low 32 bits all ones
  };
  for (const Case& c : cases) EXPECT_EQ(tovek::so::AtoiValue(c.text), c.value) << '"' << c.text << '"';
}

// ---- Hexadecimal pairs --------------------------------------------------------------

TEST(DecodeHexPairs, PairsNewlinesAndTheTerminatingZero) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Traced for "41\n42": 41 gives A, the newline gives itself and swallows the 4, and the 2 left
  // over pairs with the terminating zero to give 0x20. Text of even length gets no extra byte, but
  // empty text still gives one zero. Results with a zero inside need an explicit length, or
  // std::string would stop at it.
  const Case cases[] = {
      {"41420A43", "AB\nC"},
      {"41\n42", std::string("A\n\x20", 3)},  // the odd "2" pairs with the terminating zero
      {"", std::string(1, '\0')},
      {"4", "\x40"},
      {"4a4B", "JK"},
      {"zz41", std::string("\0A", 2)},  // other characters are 0
      {"4\n", "\x40"},                  // a newline second in a pair is 0
      {"\n\n", "\n"},                   // a newline first consumes the character after it
  };
  for (const Case& c : cases) EXPECT_EQ(tovek::so::DecodeHexPairs(c.text), c.bytes) << '"' << c.text << '"';
}

// ---- Splitting ------------------------------------------------------------------------

TEST(WritePrintData, PlainBytesPassAndSequencesEndAtAnUppercaseLetter) {
  struct Case {
    std::string text;
    // Counts the terminating zero, so 64 leaves room for 63 characters, ESC included: ESC, "|", 59
    // zeros and "lF" just fit. With 70 nines the cut comes before "lF", no code is found and
    // nothing is sent for the sequence.
    size_t sequenceCapacity;
    const char* bytes;
  };
  const Case cases[] = {
      {"AB\n", 100000, "41 42 0A"},
      {"a" + Esc("|bCb"), 100000, "61 1B 47 01 62"},
      {"abc" + Esc("|2"), 100000, "61 62 63"},  // no uppercase letter: the rest is the sequence
      {Esc("|2" + Esc("|bC")), 100000, ""},  // an ESC inside belongs to the sequence, which then matches nothing
      {Esc("|cA") + "x" + Esc("|N") + "y", 100000,
       "1B 61 01 78 1B 61 00 1D 21 00 1B 47 00 1B 2D 00 1D 42 00 1B 21 00 79"},
      // Longer than the sequence buffer: translated as cut, the rest skipped.
      {Esc("|" + std::string(70, '9') + "lF") + "z", 64, "7A"},
      {Esc("|" + std::string(59, '0') + "lF") + "z", 64, "1B 64 01 7A"},  // 63 characters fit
  };
  for (const Case& c : cases) {
    // A new Printer for each row, so that no state set by one row's sequences reaches the next.
    Printer p;
    tovek::so::WritePrintData(p.context, c.text, c.sequenceCapacity);
    EXPECT_EQ(p.sink.Take(), c.bytes) << c.text;
  }
}

// ---- Wide text to bytes ------------------------------------------------------------------

TEST(TextEncoder, ByteValuesByDefaultAndACodePageWhenNamed) {
  struct Case {
    const char* codePage;
    std::u16string text;
    std::string bytes;
  };
  // The same character shows which rule was used: U+00E9 is E9 by value and in CP1252, but 82 in
  // CP437. The row with a zero inside gives its length so that the encoder really receives the
  // units after the zero.
  const Case cases[] = {
      {"", u"Caf\u00e9", "Caf\xe9"},
      {"", u"a\u0100b", "a"},       // the first unit above U+00FF ends the text
      {"", u"\u00ff\u20ac", "\xff"},
      {"", std::u16string(u"ab\0cd", 5), "ab"},
      {"CP437", u"Caf\u00e9", "Caf\x82"},
      {"CP1252", u"Caf\u00e9 \u20ac", "Caf\xe9 \x80"},
      {"CP1252", u"a\u0100b", "a"},  // not in the code page: the end
      {"CP932", u"\u65e5\u672c", "\x93\xfa\x96\x7b"},
      {"GB18030", u"\u4e2d", "\xd6\xd0"},
      {"CP437", u"ok\xd800", "ok"},  // a lone surrogate ends the text
  };
  for (const Case& c : cases) {
    // A new encoder for each row, since a code page chosen by an earlier row would otherwise still
    // apply.
    TextEncoder encoder;
    ASSERT_TRUE(encoder.UseCodePage(c.codePage)) << c.codePage;
    EXPECT_EQ(encoder.Encode(c.text, 100), c.bytes) << c.codePage;
  }
  TextEncoder unknown;
  EXPECT_FALSE(unknown.UseCodePage("NO-SUCH-PAGE"));
  EXPECT_EQ(unknown.Encode(u"\u00e9", 10), "\xe9");  // the default rule stays
}

// The capacity includes a terminating zero, so 4 gives three bytes and 1 gives none. A double-byte
// character is written whole or not at all, because half of one would make the printer misread
// what follows.
TEST(TextEncoder, CapacityCutsBeforeACharacterThatDoesNotFit) {
  TextEncoder plain;
  EXPECT_EQ(plain.Encode(u"abcdef", 4), "abc");
  EXPECT_EQ(plain.Encode(u"abc", 1), "");
  TextEncoder doubleByte;
  ASSERT_TRUE(doubleByte.UseCodePage("CP932"));
  EXPECT_EQ(doubleByte.Encode(u"a\u65e5", 3), "a");  // the two bytes of the kanji do not fit in 2 - 1
  EXPECT_EQ(doubleByte.Encode(u"a\u65e5", 4), "a\x93\xfa");
}

// ---- The methods ------------------------------------------------------------------------------

std::string Printed(void (*method)(PrintContext&, const TextEncoder&, std::u16string_view), const std::u16string& data,
                LONG mapMode = PTR_MM_DOTS, LONG binaryConversion = OPOS_BC_NONE, int comPortNumber = 3) {
  // The port defaults to COM3 in this helper, so that PrintNormal's [open] stays out of the
  // expected bytes except where a row asks for COM2.
  Printer p(comPortNumber);
  p.state.MapMode = mapMode;
  p.state.BinaryConversion = binaryConversion;
  method(p.context, p.encoder, data);
  return p.sink.Take();
}

// The four commands, 12 bytes, that end each text method. Unlike "|N" they leave out 1B 61 00 and
// 1B 21 00, so justification and font last beyond the end of a print. There is no space at the
// end, and the text joined before it must bring its own.
constexpr const char* kStyleReset = "1D 21 00 1B 47 00 1B 2D 00 1D 42 00";

TEST(PrintMethods, PrintNormalSendsItsStartTheMapModeTheTextAndTheReset) {
  using tovek::so::PrintNormal;
  // Six start bytes come first, then the map mode's commands. Dots sends 1B 21 00 and twips 1B 21
  // 01, each followed by 1D 4C 00 00; metric and English send nothing here.
  EXPECT_EQ(Printed(PrintNormal, u""), std::string("1B 3D 01 10 05 02 1B 21 00 1D 4C 00 00 ") + kStyleReset);
  EXPECT_EQ(Printed(PrintNormal, u"Change\n", PTR_MM_TWIPS),
            std::string("1B 3D 01 10 05 02 1B 21 01 1D 4C 00 00 43 68 61 6E 67 65 0A ") + kStyleReset);
  EXPECT_EQ(Printed(PrintNormal, u"x", PTR_MM_METRIC), std::string("1B 3D 01 10 05 02 78 ") + kStyleReset);
  // With a binary conversion of 2 the text is left out, but the start, the map mode and the reset
  // are still sent.
  EXPECT_EQ(Printed(PrintNormal, u"x", PTR_MM_DOTS, 2), std::string("1B 3D 01 10 05 02 1B 21 00 1D 4C 00 00 ") + kStyleReset);
  // Hexadecimal pairs end at the first zero byte they decode to.
  EXPECT_EQ(Printed(PrintNormal, u"41004243", PTR_MM_ENGLISH, OPOS_BC_NIBBLE), std::string("1B 3D 01 10 05 02 41 ") + kStyleReset);
  // COM1 and COM2 are opened first, COM3 is not.
  EXPECT_EQ(Printed(PrintNormal, u"", PTR_MM_METRIC, 0, 2), std::string("[open] 1B 3D 01 10 05 02 ") + kStyleReset);

  // One Printer for both prints, because the map mode step also sets the state: RecLineChars must
  // be 58 after twips and 42 after dots.
  Printer p;
  p.state.MapMode = PTR_MM_TWIPS;
  PrintNormal(p.context, p.encoder, u"");
  EXPECT_EQ(p.state.RecLineChars, 58);
  p.state.MapMode = PTR_MM_DOTS;
  PrintNormal(p.context, p.encoder, u"");
  EXPECT_EQ(p.state.RecLineChars, 42);
}

TEST(PrintMethods, PrintImmediateHasNoMapModeStepAndShortBuffers) {
  using tovek::so::PrintImmediate;
  // Twips and COM1 are chosen because PrintNormal would add bytes for the first and an [open] for
  // the second; neither may appear here.
  EXPECT_EQ(Printed(PrintImmediate, u"Hi", PTR_MM_TWIPS, 0, 1), std::string("1B 3D 01 10 05 02 48 69 ") + kStyleReset);
  // The text is cut at 255 characters.
  Printer p;
  PrintImmediate(p.context, p.encoder, std::u16string(300, u'a'));
  // Six start bytes, 255 of the 300 characters and the 12 bytes of the reset: 273 in all.
  EXPECT_EQ(p.sink.bytes.size(), 6u + 255u + 12u);
}

TEST(PrintMethods, PrintTwoNormalPrintsTheFirstTextOnly) {
  Printer p;
  tovek::so::PrintTwoNormal(p.context, p.encoder, u"A" + Esc16(u"|bC"));
  // The start is only 1B 3D 01, without the 10 05 02 of the other text methods, and the port is
  // not opened although this is COM1. Taking the record also empties it, so one Printer serves all
  // the steps below.
  EXPECT_EQ(p.sink.Take(), std::string("1B 3D 01 41 1B 47 01 ") + kStyleReset);
  p.state.BinaryConversion = OPOS_BC_NIBBLE;
  tovek::so::PrintTwoNormal(p.context, p.encoder, u"");
  // Empty text decodes to a single zero byte, and this method sends it, whereas PrintNormal stops
  // at the first zero.
  EXPECT_EQ(p.sink.Take(), std::string("1B 3D 01 00 ") + kStyleReset);
  tovek::so::PrintTwoNormal(p.context, p.encoder, u"1B00");  // decoded bytes go out whole, ESC and zero included
  EXPECT_EQ(p.sink.Take(), std::string("1B 3D 01 1B 00 ") + kStyleReset);
  p.state.BinaryConversion = 2;
  tovek::so::PrintTwoNormal(p.context, p.encoder, u"text");
  EXPECT_EQ(p.sink.Take(), std::string("1B 3D 01 ") + kStyleReset);
}

TEST(PrintMethods, PaperMethods) {
  struct Case {
    const char* what;
    // These methods need only a sink and one number, no state or text, so a plain function pointer
    // can hold each of them.
    void (*send)(ByteSink&, LONG);
    LONG argument;
    size_t count;
    const char* bytes;
  };
  // TransactionPrint sends 19 common bytes, then 6 more for a transaction (25) or 11 for normal
  // (30); another control value gets the common part alone. CutPaper compares the whole number
  // with 100 before it keeps the low byte: 356 also has the low byte 64, yet takes the 1D 56 42
  // form. For RotatePrint only the left rotation sends 01.
  const Case cases[] = {
      {"transaction", tovek::so::TransactionPrint, PTR_TP_TRANSACTION, 25,
       "1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00 1B 33 3C 1D 62 01"},
      {"normal", tovek::so::TransactionPrint, PTR_TP_NORMAL, 30,
       "1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00 1D 28 48 06 00 30 30 30 30 30 31"},
      {"other control", tovek::so::TransactionPrint, 0, 19, "1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00"},
      {"cut 100", tovek::so::CutPaper, 100, 2, "1B 69"},
      {"cut 90", tovek::so::CutPaper, 90, 4, "1D 56 42 5A"},
      {"cut 356", tovek::so::CutPaper, 356, 4, "1D 56 42 64"},
      {"rotate right", tovek::so::RotatePrint, PTR_RP_RIGHT90, 3, "1B 56 00"},
      {"rotate left", tovek::so::RotatePrint, PTR_RP_LEFT90, 3, "1B 56 01"},
      {"rotate 180", tovek::so::RotatePrint, PTR_RP_ROTATE180, 3, "1B 56 00"},
      {"rotate normal", tovek::so::RotatePrint, PTR_RP_NORMAL, 3, "1B 56 00"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    c.send(sink, c.argument);
    // The count has to be read before Take, which empties the record.
    EXPECT_EQ(sink.bytes.size(), c.count) << c.what;
    EXPECT_EQ(sink.Take(), c.bytes) << c.what;
  }
}

TEST(PrintMethods, ValidateDataTranslatesTheSequenceItIsGiven) {
  Printer p;
  tovek::so::ValidateSequence(p.context, p.encoder, u"\x1b|bC");
  // Only the command itself is sent, with no start bytes and no style reset, so the attribute
  // stays on after the call.
  EXPECT_EQ(p.sink.Take(), "1B 47 01");
  // The first character is dropped unread as an ESC would be, and the remaining "o escape" matches
  // no rule, so the text is not printed either.
  tovek::so::ValidateSequence(p.context, p.encoder, u"no escape");
  EXPECT_EQ(p.sink.Take(), "");
}

}  // namespace
