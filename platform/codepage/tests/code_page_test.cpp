// The same text to the same bytes on both platforms, for the code pages a
// device may name.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/code_page.h"

namespace {

struct Case {
  const char* name;
  const char* codePage;
  std::u16string text;
  size_t maxBytes;
  std::string bytes;
};

class CodePages : public ::testing::TestWithParam<Case> {};

TEST_P(CodePages, TextBecomesTheCodePagesBytesUpToWhatItCannotEncode) {
  const Case& c = GetParam();
  tovek::CodePageEncoder encoder;
  ASSERT_TRUE(encoder.Open(c.codePage)) << c.codePage;
  EXPECT_EQ(encoder.Encode(c.text, c.maxBytes), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Both, CodePages,
    ::testing::Values(
        Case{"cp1252", "CP1252", u"Gr\u00FC\u00DFe \u20AC5", 64, "Gr\xFC\xDF" "e \x80" "5"},
        Case{"cp437", "CP437", u"\u00E9t\u00E9 \u2591", 64, "\x82t\x82 \xB0"},
        Case{"cp437_stops_at_the_euro", "CP437", u"ab\u20ACcd", 64, "ab"},
        Case{"cp932_double_byte", "CP932", u"\u65E5\u672C", 64, "\x93\xFA\x96\x7B"},
        Case{"cp932_leaves_out_what_does_not_fit", "CP932", u"A\u65E5", 2, "A"},
        Case{"gb18030", "GB18030", u"\u4E2D\u6587", 64, "\xD6\xD0\xCE\xC4"},
        Case{"lone_surrogate_ends_the_text", "CP1252", std::u16string(u"ab") + char16_t(0xD800) + u"cd", 64, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, AnUnknownNameIsRefusedAndLeavesItClosed) {
  tovek::CodePageEncoder encoder;
  EXPECT_FALSE(encoder.Open("NO-SUCH-CODEPAGE"));
  EXPECT_FALSE(encoder.IsOpen());
  EXPECT_EQ(encoder.Encode(u"abc", 10), "");
  ASSERT_TRUE(encoder.Open("CP850"));
  encoder.Close();
  EXPECT_FALSE(encoder.IsOpen());
}

}  // namespace
