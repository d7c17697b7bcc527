// The port layer: the shared serial port on a pseudo-terminal and the parallel
// port on the simulated parallel printer, and PortWrite's choice between them.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "service_object/port/port_state.h"
#include "service_object/tests/so_harness.h"
#include "simulator/fixture/virtual_printer.h"

namespace sotest {
namespace {

using tovek::so::Delivery;
using tovek::so::Lpt;
using tovek::so::ParallelPort;
using tovek::so::SerialPort;

class SerialPortTest : public ::testing::TestWithParam<tovek::test::PrinterLine> {
 protected:
  IsolatedEnvironment env;
  TestClock clock;
  ComPrinter com1{1, GetParam()};
  ComPrinter com2{2, GetParam()};
  SerialPort port;
};

INSTANTIATE_TEST_SUITE_P(Lines, SerialPortTest, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(SerialPortTest, FirstOpenWinsUntilTheLineIsClosed) {
  ASSERT_TRUE(port.OpenPort(1, 9600));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.OpenPort(2, 115200));  // open already: nothing changes
  const BYTE bytes[] = {0x41, 0x42};
  EXPECT_EQ(port.WriteBytes(bytes, 2), 2);
  EXPECT_EQ(Hex(com1.Take()), "41 42");
  EXPECT_EQ(Hex(com2.Take()), "");
  if (!com1.OnTcp()) {  // a TCP connection has no line speed
    termios first = com1.LineSettings().value_or(termios{});
    EXPECT_EQ(cfgetospeed(&first), static_cast<speed_t>(B9600));
  }

  EXPECT_TRUE(port.ClosePort());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.ClosePort());  // closing a closed port does nothing
  EXPECT_EQ(port.WriteBytes(bytes, 2), 0);
  EXPECT_EQ(Hex(com1.Take()), "");

  ASSERT_TRUE(port.OpenPort(2, 115200));
  if (!com2.OnTcp()) {
    termios tio = com2.LineSettings().value_or(termios{});
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  }
  EXPECT_EQ(port.WriteBytes(bytes, 1), 1);
  EXPECT_EQ(Hex(com2.Take()), "41");
}

// What only a serial line has: line settings, and a line that fills up.
class SerialOnlyPortTest : public SerialPortTest {};
INSTANTIATE_TEST_SUITE_P(Serial, SerialOnlyPortTest, tovek::test::SerialLineOnly(), tovek::test::PrinterLineTestName);

TEST_P(SerialOnlyPortTest, OpenKeepsTheLineFramingAndSetsTheBaudRate) {
  // A pseudo-terminal keeps the stop bits and the odd-parity choice (it forces
  // 8 data bits and no parity check itself), which is enough to see that
  // opening leaves the framing as found.
  termios preset = com1.LineSettings().value_or(termios{});
  cfmakeraw(&preset);
  preset.c_cflag |= PARODD | CSTOPB;
  cfsetspeed(&preset, B2400);
  com1.PresetLine(preset);
  ASSERT_EQ(com1.LineSettings().value_or(termios{}).c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(PARODD | CSTOPB));
  ASSERT_TRUE(port.OpenPort(1, 38400));
  termios tio = com1.LineSettings().value_or(termios{});
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B38400));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(PARODD | CSTOPB));
}

TEST_P(SerialPortTest, OpenFailsAndStaysClosedWhenTheLineCannotBeHad) {
  struct Case {
    int portNumber;
    int baud;
    const char* why;
  };
  const Case cases[] = {
      {1, 0, "no baud rate"},
      {1, -9600, "negative baud rate"},
      {3, 9600, "COM3 names a missing device"},
      {0, 9600, "no port 0"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(port.OpenPort(c.portNumber, c.baud)) << c.why;
    EXPECT_FALSE(port.IsOpen()) << c.why;
    const BYTE b = 0x55;
    EXPECT_EQ(port.WriteBytes(&b, 1), 0) << c.why;
    BYTE buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(port.ReadWaiting(buffer, 4), 0) << c.why;
    EXPECT_EQ(buffer[0], 9);
  }
  EXPECT_EQ(Hex(com1.Take()), "");
  ASSERT_TRUE(port.OpenPort(1, 19200));  // a failed open leaves nothing in the way
}

TEST_P(SerialPortTest, ReadWaitingTakesOnlyWhatIsThereUpToTheLimit) {
  ASSERT_TRUE(port.OpenPort(1, 19200));
  BYTE buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  const uint64_t before = clock.NowMs();
  EXPECT_EQ(port.ReadWaiting(buffer, 8), 0);
  EXPECT_EQ(clock.NowMs(), before);  // no waiting for bytes to arrive
  EXPECT_EQ(buffer[0], 7);

  com1.SendToHost({0x16, 0x12, 0x1E});
  EXPECT_EQ(port.ReadWaiting(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0x16);
  EXPECT_EQ(buffer[1], 7);
  EXPECT_EQ(port.ReadWaiting(buffer, 0), 0);
  EXPECT_EQ(port.ReadWaiting(buffer, -1), 0);
  EXPECT_EQ(port.ReadWaiting(buffer, 8), 2);
  EXPECT_EQ(buffer[0], 0x12);
  EXPECT_EQ(buffer[1], 0x1E);
  EXPECT_EQ(port.ReadWaiting(buffer, 8), 0);
  EXPECT_EQ(clock.NowMs(), before);
}

TEST_P(SerialPortTest, WriteBytesCountsWhatItDelivers) {
  const BYTE bytes[] = {0x1B, 0x40, 0x0A};
  EXPECT_EQ(port.WriteBytes(bytes, 3), 0) << "a closed port sends nothing";
  ASSERT_TRUE(port.OpenPort(1, 19200));
  EXPECT_EQ(port.WriteBytes(bytes, 0), 0);
  EXPECT_EQ(port.WriteBytes(bytes, -3), 0);
  EXPECT_EQ(Hex(com1.Take()), "");
  EXPECT_EQ(port.WriteBytes(bytes, 3), 3);
  EXPECT_EQ(Hex(com1.Take()), "1B 40 0A");
}

// The printer takes nothing in and its line is full. A call (its bytes up to
// HandOver) waits one bound for its first byte that is not taken and drops
// the rest at once; HandOver ends it without another wait, and the next call
// tries the line again. Once the printer reads, only what the line took
// arrives, and the next call goes through at once.
TEST_P(SerialOnlyPortTest, ACallToALineThatStoppedWaitsOneBoundAndDropsItsOtherBytes) {
  ASSERT_TRUE(port.OpenPort(1, 19200));
  // A call: its time, what it delivered, and whether its end handed over
  // what the line held.
  struct Call {
    uint64_t spentMs;
    LONG delivered;
    bool handedOver;
  };
  auto call = [&](const std::vector<BYTE>& bytes) {
    const uint64_t before = clock.NowMs();
    const LONG delivered = port.WriteBytes(bytes.data(), static_cast<LONG>(bytes.size()));
    const bool handedOver = port.HandOver();
    return Call{clock.NowMs() - before, delivered, handedOver};
  };
  // Calls of one byte until one costs the whole bound: the line is full.
  // Bytes that the line took late, within the bound, count as sent.
  com1.HoldIntake(true);
  const BYTE filler = 0x30;
  size_t taken = 0;
  for (int round = 0; round < 2; ++round) {
    for (;;) {
      ASSERT_LT(taken, size_t{1} << 22) << "the line never filled";
      const Call filled = call({filler});
      if (filled.spentMs >= 1000) {
        EXPECT_LE(filled.spentMs, 1002u);  // the bound, not longer
        EXPECT_EQ(filled.delivered, 0) << "the byte was dropped";
        EXPECT_FALSE(filled.handedOver);
        break;
      }
      EXPECT_EQ(filled.delivered, 1);
      EXPECT_TRUE(filled.handedOver);
      ++taken;
    }
    // Let the terminal settle its buffers, then fill what space it found.
    usleep(20000);
  }

  // A receipt of 3,000 bytes: one bound for the first, the rest dropped at
  // once, also what the same call writes after it, and its end.
  const std::vector<BYTE> receipt(3000, 0xEE);
  uint64_t before = clock.NowMs();
  EXPECT_EQ(port.WriteBytes(receipt.data(), 3000), 0);
  EXPECT_GE(clock.NowMs() - before, 1000u);
  EXPECT_LE(clock.NowMs() - before, 1002u);
  before = clock.NowMs();
  EXPECT_EQ(port.WriteBytes(receipt.data(), 10), 0);
  EXPECT_FALSE(port.HandOver());
  EXPECT_EQ(clock.NowMs(), before);
  // The next call tries the line again.
  const Call retried = call({0xEF, 0xEF});
  EXPECT_GE(retried.spentMs, 1000u);
  EXPECT_LE(retried.spentMs, 1002u);
  EXPECT_EQ(retried.delivered, 0);

  // The printer reads everything: only the bytes the line took arrive.
  com1.HoldIntake(false);
  std::vector<uint8_t> got;
  for (int idle = 0; idle < 20; ++idle) {
    std::vector<uint8_t> more = com1.Take();
    if (!more.empty()) idle = 0;
    got.insert(got.end(), more.begin(), more.end());
    usleep(2000);
  }
  EXPECT_EQ(got.size(), taken);
  EXPECT_EQ(std::count(got.begin(), got.end(), filler), static_cast<long>(got.size())) << "a dropped byte arrived";
  // With room again, the next call goes through at once.
  const Call free = call({0x41});
  EXPECT_EQ(free.spentMs, 0u);
  EXPECT_EQ(free.delivered, 1);
  EXPECT_TRUE(free.handedOver);
  EXPECT_EQ(Hex(com1.Take()), "41");
}

// ---- Parallel port ---------------------------------------------------------------------

class ParallelPortTest : public ::testing::Test {
 protected:
  TestClock clock;
  ParallelPort port;
};

TEST_F(ParallelPortTest, StatusReadDiffersBetweenLpt1AndLpt2) {
  struct Case {
    Lpt lpt;
    std::vector<uint8_t> run;  // the bytes the printer sends back
    BYTE expected;
  };
  const Case cases[] = {
      {Lpt::Lpt1, {0x12}, 0x12},
      {Lpt::Lpt1, {0x16}, 0x16},
      {Lpt::Lpt1, {0x14}, 0x1E},
      {Lpt::Lpt1, {}, 0x1E},
      {Lpt::Lpt1, {0x16, 0x1E}, 0x16},  // LPT1 looks at the first byte only
      {Lpt::Lpt1, {0x55, 0x16}, 0x1E},
      {Lpt::Lpt2, {0x16, 0x1E}, 0x1E},  // LPT2 takes the last status byte
      {Lpt::Lpt2, {0x12, 0x55}, 0x12},
      {Lpt::Lpt2, {0x55, 0x16}, 0x16},
      {Lpt::Lpt2, {0x14}, 0x1E},
      {Lpt::Lpt2, {}, 0x1E},
      {Lpt::Lpt2, {0x16, 0x12, 0x1E, 0x16, 0x12}, 0x16},  // four bytes are kept, the fifth is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("LPT" + std::to_string(static_cast<int>(c.lpt)) + " run " + Hex(c.run));
    tovek::test::VirtualParallelPrinter printer(static_cast<int>(c.lpt));
    printer.SetStatusRun(c.run);
    const tovek::so::StatusAnswer answer = port.ReadStatus(c.lpt);
    EXPECT_EQ(answer.status, c.expected);
    EXPECT_TRUE(answer.delivered);
    EXPECT_EQ(Hex(printer.Captured()), "10 04 01");
    EXPECT_EQ(printer.Device().ReverseTransfers(), 1u);
  }
}

TEST_F(ParallelPortTest, StatusReadTakesTheEngineAnswer) {
  for (BYTE status : {BYTE{0x16}, BYTE{0x12}, BYTE{0x1E}}) {
    tovek::test::VirtualParallelPrinter printer(1);
    printer.SetStatus(status);
    EXPECT_EQ(port.ReadStatus(Lpt::Lpt1).status, status);
  }
}

TEST_F(ParallelPortTest, BytesGoOutInOrderAndWaitForBusy) {
  tovek::test::VirtualParallelPrinter printer(2);
  printer.Device().SetBusyReads(5);
  const BYTE bytes[] = {0x1B, 0x40, 0x41, 0x0A};
  EXPECT_TRUE(port.WriteBytes(Lpt::Lpt2, bytes, 0));
  EXPECT_TRUE(port.WriteBytes(Lpt::Lpt2, bytes, -1));
  EXPECT_TRUE(printer.Captured().empty());
  EXPECT_TRUE(port.WriteBytes(Lpt::Lpt2, bytes, 4));
  EXPECT_EQ(Hex(printer.Captured()), "1B 40 41 0A");
}

TEST_F(ParallelPortTest, SwitchedOffPrinterEndsEveryWaitAtItsBound) {
  tovek::test::VirtualParallelPrinter printer(1);
  printer.SetSwitchedOff(true);
  const BYTE bytes[] = {0x41, 0x42};
  uint64_t before = clock.NowMs();
  EXPECT_FALSE(port.WriteBytes(Lpt::Lpt1, bytes, 2));
  uint64_t spent = clock.NowMs() - before;
  // The first byte waits the bound; the port is stalled then and the second
  // byte is dropped at once.
  EXPECT_GE(spent, ParallelPort::kBusyBoundMs);
  EXPECT_LT(spent, ParallelPort::kBusyBoundMs + 50);
  EXPECT_TRUE(port.Stalled(Lpt::Lpt1));
  EXPECT_FALSE(port.Stalled(Lpt::Lpt2));

  // One PortWrite per byte: a long run on a stalled port costs no more waits.
  before = clock.NowMs();
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(port.WriteBytes(Lpt::Lpt1, bytes, 1));
  EXPECT_LT(clock.NowMs() - before, 50u);

  before = clock.NowMs();
  const tovek::so::StatusAnswer stalled = port.ReadStatus(Lpt::Lpt1);
  EXPECT_EQ(stalled.status, 0x1E);  // reads as cover open, at once
  EXPECT_FALSE(stalled.delivered);
  spent = clock.NowMs() - before;
  EXPECT_LT(spent, 50u);
  EXPECT_TRUE(printer.Captured().empty());

  printer.SetSwitchedOff(false);  // back on: the next byte goes through
  EXPECT_TRUE(port.WriteBytes(Lpt::Lpt1, bytes, 1));
  EXPECT_FALSE(port.Stalled(Lpt::Lpt1));
  EXPECT_EQ(Hex(printer.Captured()), "41");
}

TEST_F(ParallelPortTest, StatusReadOfASwitchedOffPrinterCostsOneBound) {
  tovek::test::VirtualParallelPrinter printer(2);
  printer.SetSwitchedOff(true);
  const uint64_t before = clock.NowMs();
  const tovek::so::StatusAnswer off = port.ReadStatus(Lpt::Lpt2);
  EXPECT_EQ(off.status, 0x1E);
  EXPECT_FALSE(off.delivered);
  const uint64_t spent = clock.NowMs() - before;
  EXPECT_GE(spent, ParallelPort::kBusyBoundMs);
  EXPECT_LT(spent, ParallelPort::kBusyBoundMs + 50);
  EXPECT_TRUE(printer.Captured().empty());
}

// ---- PortWrite ----------------------------------------------------------------------------

TEST(PortWriteTest, PortNameChoosesTheLinkExactly) {
  IsolatedEnvironment env;
  TestClock clock;
  ComPrinter serial(1);
  tovek::test::VirtualParallelPrinter lpt1(1);
  tovek::test::VirtualParallelPrinter lpt2(2);
  tovek::so::ProcessPortState& ports = tovek::so::SharedPorts();
  ASSERT_TRUE(ports.serialPort.OpenPort(1, 19200));
  struct Case {
    const char* portName;
    int where;  // 0 serial, 1 LPT1, 2 LPT2
  };
  const Case cases[] = {{"LPT1", 1}, {"LPT2", 2}, {"lpt1", 0}, {"LPT1 ", 0}, {"COM1", 0},
                        {"3", 0},    {"", 0},     {"Lpt2", 0}, {"LPT3", 0}};
  BYTE next = 0x30;
  for (const Case& c : cases) {
    ports.PortName = c.portName;
    std::vector<uint8_t> before1 = lpt1.Captured(), before2 = lpt2.Captured();
    EXPECT_EQ(tovek::so::PortWrite(next), Delivery::Delivered);
    std::vector<uint8_t> got[3] = {serial.Take(), lpt1.Captured(), lpt2.Captured()};
    got[1].erase(got[1].begin(), got[1].begin() + static_cast<long>(before1.size()));
    got[2].erase(got[2].begin(), got[2].begin() + static_cast<long>(before2.size()));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Hex(got[i]), i == c.where ? Hex({next}) : "") << "PortName \"" << c.portName << "\" link " << i;
    }
    ++next;
  }
  ports.serialPort.ClosePort();
  ports.PortName = "COM1";
  EXPECT_EQ(tovek::so::PortWrite(0x41), Delivery::Delivered)
      << "a serial port closed on purpose drops the byte, and that is no failure";
  EXPECT_EQ(Hex(serial.Take()), "");
  // COM2 names no device: the open is tried and fails, and what is written
  // meanwhile reaches no printer.
  EXPECT_FALSE(ports.serialPort.OpenPort(2, 19200));
  EXPECT_EQ(tovek::so::PortWrite(0x43), Delivery::NoPort);
  ports.serialPort.ClosePort();
  EXPECT_EQ(tovek::so::PortWrite(0x44), Delivery::Delivered) << "closed on purpose again";
  // A byte the printer does not take within the bound is not delivered.
  lpt2.SetSwitchedOff(true);
  ports.PortName = "LPT2";
  EXPECT_EQ(tovek::so::PortWrite(0x42), Delivery::TimedOut);
}

}  // namespace
}  // namespace sotest
