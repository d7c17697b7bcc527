// The builders where their bytes are worked out rather than written down:
// two-byte fields low byte first, a length field counted from the data,
// size bytes that wrap instead of overflowing, and a sequence that refuses to
// grow beyond its room.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "escpos/commands.h"
#include "escpos/download.h"

namespace {

std::vector<uint8_t> V(const escpos::Sequence& s) { return {s.begin(), s.end()}; }

struct BuiltCase {
  const char* name;
  escpos::Sequence built;
  std::vector<uint8_t> bytes;
};

void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.name; }

class Built : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(Built, Bytes) { EXPECT_EQ(V(GetParam().built), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Fields, Built,
    ::testing::Values(
        BuiltCase{"LeftMarginLowByteFirst", escpos::LeftMargin(0x0102), {0x1D, 'L', 0x02, 0x01}},
        BuiltCase{"RasterImageWidthAndHeight", escpos::RasterImage(0, 0x0130, 0x0201),
                  {0x1D, 'v', '0', 0x00, 0x30, 0x01, 0x01, 0x02}},
        BuiltCase{"NvImageHead", escpos::NvImageHead(0x0304, 0x0506), {0x04, 0x03, 0x06, 0x05}},
        BuiltCase{"ProcessIdCountsItsData", escpos::ProcessIdResponse("0001"),
                  {0x1D, '(', 'H', 0x06, 0x00, '0', '0', '0', '0', '0', '1'}},
        BuiltCase{"DownloadEntryCarriesTheKey", escpos::DownloadEntry(escpos::kEntryFirmware, "ABCDEABCDE"),
                  {0x1C, 0xC8, 'A', 'B', 'C', 'D', 'E', 'A', 'B', 'C', 'D', 'E'}},
        BuiltCase{"ConcatenationKeepsOrder", escpos::Justify(escpos::kLeft) + escpos::Reverse(true),
                  {0x1B, 'a', 0x00, 0x1D, 'B', 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MagnificationCase {
  const char* name;
  int32_t width, height;
  uint8_t byte;
};

void PrintTo(const MagnificationCase& c, std::ostream* os) { *os << c.name; }

class MagnificationByte : public ::testing::TestWithParam<MagnificationCase> {};

// Built under the sanitizers too: the extremes must wrap, not overflow.
TEST_P(MagnificationByte, IsTheLowByte) {
  const MagnificationCase& c = GetParam();
  EXPECT_EQ(escpos::Magnification(c.width, c.height), c.byte);
}

constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    WidthAndHeight, MagnificationByte,
    ::testing::Values(MagnificationCase{"Normal", 1, 1, 0x00}, MagnificationCase{"Largest", 8, 8, 0x77},
                      MagnificationCase{"DoubleWidth", 2, 1, 0x10}, MagnificationCase{"TripleHeight", 1, 3, 0x02},
                      MagnificationCase{"WidthZeroWraps", 0, 1, 0xF0}, MagnificationCase{"HeightZeroWraps", 1, 0, 0xFF},
                      MagnificationCase{"WidthBeyondANibble", 18, 1, 0x10},
                      // (2^31 - 2) * 16 and (-2^31 - 1) * 16 end in 0xE0 and 0xF0.
                      MagnificationCase{"WidthMost", kMost, 1, 0xE0}, MagnificationCase{"WidthLeast", kLeast, 1, 0xF0},
                      MagnificationCase{"HeightLeast", 1, kLeast, 0xFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sequence, RefusesToGrowBeyondItsRoom) {
  escpos::Sequence s;
  for (size_t i = 0; i < escpos::Sequence::kCapacity; ++i) s.Append(uint8_t{0});
  EXPECT_THROW(s.Append(uint8_t{0}), std::length_error);
  EXPECT_EQ(s.size(), escpos::Sequence::kCapacity);
  EXPECT_THROW(escpos::Sequence{} + s + escpos::Initialize(), std::length_error);
}

// The font lengths of the compound-word download follow from the glyphs of
// each character set; an unknown type has none.
TEST(CompoundFont, LengthOfEachType) {
  EXPECT_EQ(escpos::CompoundFontLength(1), 600048u);
  EXPECT_EQ(escpos::CompoundFontLength(2), 1006056u);
  EXPECT_EQ(escpos::CompoundFontLength(3), 562032u);
  EXPECT_EQ(escpos::CompoundFontLength(4), 622656u);
  EXPECT_EQ(escpos::CompoundFontLength(0), 0u);
  EXPECT_EQ(escpos::CompoundFontLength(5), 0u);
}

}  // namespace
