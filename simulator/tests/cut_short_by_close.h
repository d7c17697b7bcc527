// A command cut short by a close, the same on each side of the virtual
// printer: the program writes one whole raster image and the head of a second
// while the printer takes nothing, then closes, and the printer sees the port
// closed. Released, it takes the bytes that came before the close as they
// were written: it prints the first image and drops the second, saying the
// port was closed. Each side's test drives it with its own client.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/testing/eventually.h"
#include "simulator/fixture/virtual_printer.h"

namespace tovek::test {

// `connect` gives the program's end of the line as a unique_ptr (a Send of
// bytes; closed when destroyed), null when it could not connect.
template <class Connect>
void ExpectACloseDropsTheCommandItCutShort(VirtualPrinter& printer, Connect connect) {
  printer.HoldIntake(true);
  {
    auto program = connect();
    ASSERT_NE(program, nullptr);
    std::vector<uint8_t> raster{0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x40, 0x00};
    raster.insert(raster.end(), 128, 0xA5);
    raster.insert(raster.end(), {0x1D, 0x76, 0x30, 0x00});  // cut short by the close
    program->Send(raster);
    ASSERT_TRUE(Eventually([&] { return printer.UnreadBytes() == raster.size(); }));
  }
  ASSERT_TRUE(Eventually([&] { return !printer.PortOpen(); }));
  printer.HoldIntake(false);
  ASSERT_TRUE(printer.WaitForLog("dropped"));
  const auto lines = printer.LogLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "GS v 0 0 2 0 64 0 (print raster image, 16 x 64 dots)");
  EXPECT_EQ(lines[1], "GS v 0 (print raster image) dropped: 4 bytes came, the port was closed");
}

}  // namespace tovek::test
