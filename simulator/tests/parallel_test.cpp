// The simulated parallel printer through the parallel register layer
// (Inp32 / Out32 on LPT1 and LPT2 with the device attached in-process).
#include <gtest/gtest.h>

#include <optional>

#include "escpos/download.h"
#include "platform/time/tick.h"
#include "simulator/fixture/virtual_printer.h"
#include "simulator/tests/parallel_host.h"

namespace tovek::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(VprinterParallel, ForwardBytesReachTheEngineInOrder) {
  VirtualParallelPrinter printer(1);
  printer.Device().SetBusyReads(3);  // the host must wait for BUSY to go off
  const Bytes sent{0x1B, 0x40, 'O', 'K', 0x0A, 0x1D, 0x56, 0x42, 0x00};
  ASSERT_TRUE(SendParallel(kLpt1Base, sent));
  EXPECT_EQ(printer.Captured(), sent);
  EXPECT_EQ(printer.LogLines(), (std::vector<std::string>{"ESC @ (initialize printer)", "text \"OK\"",
                                                          "LF (print and line feed)", "GS V 66 0 (feed and cut)"}));
}

// The nibble-mode status read as the toolkit does it, on both ports.
TEST(VprinterParallel, NibbleModeStatusRead) {
  struct Case {
    const char* what;
    std::optional<uint8_t> status;    // engine's status byte
    std::optional<Bytes> run;         // configured run instead of the engine's answer
    bool drawerOpen;
    std::array<uint8_t, 4> buffer;
    int bytes;
    uint8_t lpt1, lpt2;
  } cases[] = {
      {"ready", 0x16, std::nullopt, false, {0x16, 0, 0, 0}, 1, 0x16, 0x16},
      {"status 0x12", 0x12, std::nullopt, false, {0x12, 0, 0, 0}, 1, 0x12, 0x12},
      {"cover open", 0x1E, std::nullopt, false, {0x1E, 0, 0, 0}, 1, 0x1E, 0x1E},
      {"drawer open", 0x16, std::nullopt, true, {0x12, 0, 0, 0}, 1, 0x12, 0x12},
      {"two bytes", std::nullopt, Bytes{0x16, 0x1E}, false, {0x16, 0x1E, 0, 0}, 2, 0x16, 0x1E},
      {"five bytes", std::nullopt, Bytes{0x12, 0x16, 0x14, 0x1E, 0x16}, false, {0x12, 0x16, 0x14, 0x1E}, 5, 0x12,
       0x1E},
      {"not a status", std::nullopt, Bytes{0x14}, false, {0x14, 0, 0, 0}, 1, 0x1E, 0x1E},
      {"none", std::nullopt, Bytes{}, false, {0, 0, 0, 0}, 1, 0x1E, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualParallelPrinter lpt1(1), lpt2(2);
    for (VirtualParallelPrinter* p : {&lpt1, &lpt2}) {
      if (c.status) p->SetStatus(*c.status);
      if (c.run) p->SetStatusRun(*c.run);
      if (c.drawerOpen) p->SetDrawerOpen(true);
    }
    NibbleRead r1 = ReadStatusNibbles(kLpt1Base);
    NibbleRead r2 = ReadStatusNibbles(kLpt2Base);
    EXPECT_FALSE(r1.timedOut);
    EXPECT_EQ(r1.buffer, c.buffer);
    EXPECT_EQ(r1.bytes, c.bytes);
    EXPECT_EQ(Lpt1Result(r1), c.lpt1);
    EXPECT_EQ(Lpt2Result(r2), c.lpt2);
    // The request went through the engine of each port, and the port is back in forward mode.
    EXPECT_EQ(lpt1.Captured(), (Bytes{0x10, 0x04, 0x01}));
    EXPECT_EQ(lpt2.Captured(), (Bytes{0x10, 0x04, 0x01}));
    ASSERT_TRUE(SendParallel(kLpt1Base, {0x0A}));
    EXPECT_EQ(lpt1.Captured().size(), 4u);
  }
}

TEST(VprinterParallel, SwitchedOffPrinterNeverAnswers) {
  VirtualParallelPrinter printer(1);
  printer.SetSwitchedOff(true);
  EXPECT_FALSE(SendParallelByte(kLpt1Base, 0x0A)) << "BUSY stays on";
  NibbleRead r = ReadStatusNibbles(kLpt1Base);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(Lpt1Result(r), 0x1E);
  EXPECT_TRUE(printer.Captured().empty());
  printer.SetSwitchedOff(false);
  EXPECT_EQ(Lpt1Result(ReadStatusNibbles(kLpt1Base)), 0x16);
}

TEST(VprinterParallel, DrawerPulseOverParallelShowsInTheStatus) {
  VirtualParallelPrinter printer(2);
  ASSERT_TRUE(SendParallel(kLpt2Base, {0x10, 0x14, 0x01, 0x00, 0x01}));
  EXPECT_TRUE(printer.State().drawerOpen);
  EXPECT_EQ(Lpt2Result(ReadStatusNibbles(kLpt2Base)), 0x12);
  printer.SetDrawerOpen(false);
  EXPECT_EQ(Lpt2Result(ReadStatusNibbles(kLpt2Base)), 0x16);
}

// The font data download over the parallel link: the entry with the key,
// then the image from its last byte to its first; no answer is awaited. The
// printer stores the image in image order, programs it and then answers.
TEST(VprinterParallel, FontImageSentLastByteFirstIsStoredInImageOrder) {
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  VirtualParallelPrinter printer(1);
  Bytes image(vprinter::kFontImageSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  Bytes sent{0x1C, 0xC7};
  sent.insert(sent.end(), escpos::kDefaultProgrammingKey,
              escpos::kDefaultProgrammingKey + escpos::kProgrammingKeyLength);
  sent.insert(sent.end(), image.rbegin(), image.rend());
  ASSERT_TRUE(SendParallel(kLpt1Base, sent));
  EXPECT_EQ(printer.Captured(), sent);
  EXPECT_TRUE(printer.Engine().Programming());
  // BUSY while programming: the host can send nothing until it is over.
  EXPECT_EQ(Inp32(kLpt1Base + 1) & 0x80, 0);
  clock.Advance(printer.Engine().Settings().programmingMs - 1);
  EXPECT_EQ(Inp32(kLpt1Base + 1) & 0x80, 0);
  clock.Advance(1);
  EXPECT_EQ(Inp32(kLpt1Base + 1) & 0x80, 0x80);
  EXPECT_EQ(printer.State().fontImage, image);
  // Back to normal: the status request is answered again, after the entry's
  // acknowledge that nobody read over this link.
  NibbleRead r = ReadStatusNibbles(kLpt1Base);
  EXPECT_EQ(r.buffer, (std::array<uint8_t, 4>{0xAA, 0x16, 0, 0}));
  EXPECT_EQ(Lpt2Result(r), 0x16);
}

}  // namespace
}  // namespace tovek::test
