/*
 * Exercises SerialLine on Linux against pseudo-terminals: raw bytes both ways, timeouts, termios
 * settings, exclusive use and the wording of refusals. PtyPair tests open the slave by its path
 * and act as the device on the master, while a second slave descriptor lets them plant or probe
 * attributes. HeldPrinter tests put a VirtualPrinter at the far end and run on a ManualClock, so
 * waits are measured in clock time rather than real time. The closing tests need no device: they
 * check a line that was never opened and the parsing and formatting of line settings text.
 */
#include "platform/serial/serial_line.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/status.h"
#include "platform/time/tick.h"
#include "simulator/fixture/virtual_printer.h"

namespace {

using tovek::LineSettings;
using tovek::Parity;
using tovek::SerialLine;
using tovek::StopBits;
using Bytes = std::vector<uint8_t>;

// A real pseudo-terminal pair; the test plays the printer on the master side.
class PtyPair : public ::testing::Test {
 protected:
  // The slave stays open here although SerialLine opens it again by path. Terminal attributes
  // belong to the device and not to a descriptor, so slave_ sees and changes the same settings,
  // and the master does not report a hang-up when a SerialLine closes.
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    slavePath_ = name;
  }
  // A test that closes an end itself must set its member to -1, or the same descriptor number
  // would be closed twice.
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // Blocks until count bytes have come or a read fails, and has no time limit: asking for more
  // than was written hangs the test. The result is cut to what arrived, so a short read shows up
  // as a difference in size.
  Bytes ReadMaster(size_t count) {
    Bytes bytes(count);
    size_t got = 0;
    while (got < count) {
      const ssize_t n = read(master_, bytes.data() + got, count - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  // Expects one write call to take the whole block, so it suits short inputs only. The ASSERT
  // leaves just this helper; the calling test runs on.
  void WriteMaster(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Whether this kernel keeps data bits and parity on a pty (newer ones force
  // 8 bits without parity, as bytes on a pty are always whole).
  bool PtyKeepsFraming() {
    // tcsetattr reports success when any part of a request was applied, so only reading the
    // attributes back tells whether CS7 and PARENB were kept.
    termios tio{};
    EXPECT_EQ(tcgetattr(slave_, &tio), 0);
    termios probe = tio;
    probe.c_cflag = (probe.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    tcsetattr(slave_, TCSANOW, &probe);  // EINVAL when the kernel takes none of it
    EXPECT_EQ(tcgetattr(slave_, &probe), 0);
    // Put back what was found: BaudOnlyKeepsParityAndStopBitsAsFound calls this after planting its
    // own parity and stop bits and needs them still in place.
    tcsetattr(slave_, TCSANOW, &tio);
    return (probe.c_cflag & CSIZE) == CS7 && (probe.c_cflag & PARENB);
  }
  termios Attributes(const SerialLine& line) {
    termios tio{};
    EXPECT_EQ(tcgetattr(line.Fd(), &tio), 0);
    return tio;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

TEST_F(PtyPair, BytesBothWaysRawWithCounts) {
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, {115200})));
  EXPECT_EQ(line.DevicePath(), slavePath_);

  // Bytes a cooked tty would change or act on: LF, CR, XON/XOFF, ^C, 0xFF.
  const Bytes out = {0x1B, 0x40, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x00, 0xFF};
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(out)));
  // With output processing on, 0x0A would leave as 0x0D 0x0A and shift the bytes after it.
  EXPECT_EQ(ReadMaster(out.size()), out);

  uint8_t buffer[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  // Nothing is waiting, so the call must return 0 without blocking, and the 0x55 filling shows
  // that the buffer was not touched.
  EXPECT_EQ(line.ReadWaiting(buffer), 0u);
  EXPECT_EQ(buffer[0], 0x55);
  const Bytes in = {0xAA, 0x0D, 0x11, 0x7F};
  WriteMaster(in);
  EXPECT_EQ(line.InputWaiting(), in.size());
  // A one-byte span takes the first of four bytes and must leave three queued. Those three are
  // ones a cooked tty would translate or swallow: CR, XON and the erase character 0x7F.
  EXPECT_EQ(line.ReadWaiting(std::span(buffer, 1)), 1u);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(line.InputWaiting(), 3u);
  ASSERT_EQ(line.ReadWaiting(buffer), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(in.begin() + 1, in.end()));
  EXPECT_EQ(line.InputWaiting(), 0u);
}

TEST_F(PtyPair, LargeWriteWaitsForTheReaderAndTimesOutWithout) {
  Bytes block(50000);
  // Since 7 is odd, each run of 256 bytes holds every value once, so a lost or shifted piece shows
  // unless its length is a multiple of 256.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, {9600})));
  {
    // The 100 ms timeout passes on the manual clock. The enclosing block ends its scope before the
    // second half, where a real thread does the reading.
    tovek::ManualClock clock;
    tovek::ScopedClock scope(clock);
    size_t taken = 0;
    const std::string error = tovek::test::FailureText(line.Write(block, 100, &taken));
    EXPECT_LT(taken, block.size());
    EXPECT_NE(error.find("write timed out"), std::string::npos) << error;
    // Checks that taken counts exactly the bytes that went out, and also empties the line, so that
    // the second write's data starts at a clean boundary.
    EXPECT_EQ(ReadMaster(taken), Bytes(block.begin(), block.begin() + static_cast<long>(taken)));
  }
  Bytes received;
  // The reader has to run beside the write, which cannot finish until someone makes room. The
  // thread fills received, so it may be compared only after the join.
  std::thread reader([&] { received = ReadMaster(block.size()); });
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(block, 5000)));
  EXPECT_TRUE(tovek::test::Succeeded(line.Drain(5000)));
  reader.join();
  EXPECT_EQ(received, block);
}

// A printer in front of the line that takes nothing in: what it has not taken
// shows at its side only. The line's output count reads 0 and a drain ends
// at once; the writer waits only once the line is full.
class HeldPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    // Held before the line is opened, so that no byte written by a test can slip through to the
    // printer first.
    printer.HoldIntake(true);
    ASSERT_TRUE(tovek::test::Succeeded(line.Open(printer.DevicePath(), {115200})));
  }
  // The order of these members matters: scope needs a constructed clock, and destruction runs
  // backwards, closing the line before the printer goes and ending the scope before the clock
  // does.
  tovek::ManualClock clock;
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(0)};
  SerialLine line;
};

TEST_F(HeldPrinter, WhatThePrinterHasNotTakenIsSeenAtItsSideOnly) {
  const Bytes out = {0x1B, 0x40, 0x41, 0x42, 0x0A};
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(out)));
  EXPECT_EQ(printer.UnreadBytes(), out.size());
  EXPECT_EQ(line.OutputPending(), 0u);
  EXPECT_TRUE(tovek::test::Succeeded(line.Drain(200)));
  // The clock never moved, so neither the write nor the drain slept, although the printer still
  // had five bytes to take.
  EXPECT_EQ(clock.NowMs(), 0u);
  EXPECT_TRUE(printer.Captured().empty());

  printer.HoldIntake(false);
  ASSERT_TRUE(printer.WaitForBytes(out.size()));
  EXPECT_EQ(printer.Captured(), out);
  EXPECT_EQ(printer.UnreadBytes(), 0u);
}

TEST_F(HeldPrinter, AWriteWaitsWhileBytesKeepLeavingAndStopsAtAStandstill) {
  // More than the line holds, taken 8 KB every 500 ms of the clock: longer in
  // all than the 2000 ms bound, but never 2000 ms without progress.
  Bytes block(128 * 1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>('a' + i % 26);
  // The block is 131072 bytes, at most 16 portions of 8192. Progress comes every 500 ms, a quarter
  // of the bound, so the write succeeds only if its time limit starts anew whenever bytes leave.
  clock.OnSleep([&](uint64_t now) {
    if (now % 500 == 0) printer.TakeHeld(8192);
  });
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(block, 2000)));
  // Without the callback nothing takes bytes any more, which sets up the standstill for the next
  // write.
  clock.OnSleep(nullptr);
  EXPECT_GT(clock.NowMs(), 2000u);

  // Nothing taken any more: the write gives up 2000 ms after the line filled,
  // asleep on the line all that time (a few waits, not one look a millisecond).
  const uint64_t start = clock.NowMs();
  // The first write has already counted waits of its own, so only the difference from here on says
  // how the second one slept.
  const uint64_t waits = clock.FdWaits();
  size_t taken = 0;
  const std::string error = tovek::test::FailureText(line.Write(block, 2000, &taken));
  EXPECT_LT(taken, block.size());
  EXPECT_GE(clock.NowMs() - start, 2000u);
  EXPECT_NE(error.find("nothing taken for 2000 ms"), std::string::npos) << error;
  EXPECT_TRUE(line.WriteTimedOut());
  EXPECT_GE(clock.FdWaits() - waits, 1u);
  EXPECT_LE(clock.FdWaits() - waits, 10u);

  printer.HoldIntake(false);
  // The abandoned write still left its first taken bytes in the line, behind the complete block,
  // so the printer receives both. Only the complete block is compared.
  ASSERT_TRUE(printer.WaitForBytes(block.size() + taken));
  const Bytes captured = printer.Captured();
  EXPECT_EQ(Bytes(captured.begin(), captured.begin() + static_cast<long>(block.size())), block);
}

// An answer ends the wait for input as it arrives; silence ends it once more
// than the bound has passed, in one wait on the line.
TEST_F(HeldPrinter, WaitForInputSleepsUntilTheAnswerOrPastTheBound) {
  // The fixture starts with intake held, and a printer that does not read the request cannot
  // answer it.
  printer.HoldIntake(false);
  printer.SetStatus(0x12);
  const Bytes request = {0x10, 0x04, 0x01};  // DLE EOT 1
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(request)));
  EXPECT_EQ(line.WaitForInput(10000), 1u);
  EXPECT_LT(clock.NowMs(), 10000u);
  uint8_t answer = 0;
  ASSERT_EQ(line.ReadWaiting(std::span(&answer, 1)), 1u);
  EXPECT_EQ(answer, 0x12);

  // Start again from zero, since the wait for the answer may have moved the clock; the exact end
  // time below depends on it.
  clock.Set(0);
  const uint64_t waits = clock.FdWaits();
  EXPECT_EQ(line.WaitForInput(10000), 0u);
  // The bound must be passed and not just reached: at 10000 the wait is still on, at 10001 it is
  // over.
  EXPECT_EQ(clock.NowMs(), 10001u);
  EXPECT_EQ(clock.FdWaits() - waits, 1u);

  SerialLine closed;
  EXPECT_EQ(closed.WaitForInput(10000), 0u);
}

TEST_F(PtyPair, PeerGoneMakesWritesFailWithoutHanging) {
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, {9600})));
  close(master_);
  // Keeps TearDown from closing the number again.
  master_ = -1;
  const Bytes out = {1, 2, 3};
  const std::string error = tovek::test::FailureText(line.Write(out, 1000));
  // Finding the text at position 0 makes this a prefix test; the system's own reason after it is
  // left open.
  EXPECT_EQ(error.rfind(slavePath_ + ": write failed: ", 0), 0u) << error;
  uint8_t buffer[4];
  EXPECT_EQ(line.ReadWaiting(buffer), 0u);
  // A hung-up line is ready at every look with nothing to read: the wait for
  // an answer still ends past its bound.
  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  EXPECT_EQ(line.WaitForInput(1000), 0u);
  EXPECT_GT(clock.NowMs(), 1000u);
}

// One settings text and the termios flags it must lead to. termios has a single flag for longer
// stop bits, so 1.5 and 2 both expect CSTOPB.
struct AppliedCase {
  const char* text;
  speed_t speed;
  tcflag_t size;
  tcflag_t parityFlags;  // of PARENB | PARODD | CMSPAR
  bool twoStopBits;
};

TEST_F(PtyPair, SettingsReachTheDevice) {
  // CMSPAR turns parity into a fixed bit: with PARODD it is mark, without it space. Upper-case
  // letters are in the list because the parser accepts them too.
  const AppliedCase cases[] = {
      {"115200,n,8,1", B115200, CS8, 0, false},
      {"9600,e,7,2", B9600, CS7, PARENB, true},
      {"19200,O,5,1.5", B19200, CS5, PARENB | PARODD, true},
      {"38400,m,6,1", B38400, CS6, PARENB | PARODD | CMSPAR, false},
      {"921600,s,8,1", B921600, CS8, PARENB | CMSPAR, false},
      {"50,n,8,1", B50, CS8, 0, false},
  };
  const bool framing = PtyKeepsFraming();
  // Where the kernel drops PARENB, only PARODD and CMSPAR can be compared. For "9600,e,7,2" the
  // expected value then shrinks to 0, while "19200,O,5,1.5" still expects PARODD.
  const tcflag_t parityMask = framing ? (PARENB | PARODD | CMSPAR) : (PARODD | CMSPAR);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new line for each case: the previous one closes at the end of its turn, otherwise its hold
    // on the device would refuse the next open.
    SerialLine line;
    ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, *tovek::ParseLineSettings(c.text))));
    const termios tio = Attributes(line);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    if (framing) {
      EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    }
    EXPECT_EQ(tio.c_cflag & parityMask, c.parityFlags & parityMask);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
  }
}

TEST_F(PtyPair, BaudOnlyKeepsParityAndStopBitsAsFound) {
  // Another program left the line at odd parity and two stop bits.
  termios tio{};
  ASSERT_EQ(tcgetattr(slave_, &tio), 0);
  // CSIZE is a field of several bits and must be cleared first: CS7 or-ed onto CS8 would still
  // read as CS8.
  tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR)) |
                CS7 | PARENB | PARODD | CSTOPB;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &tio), 0);

  const bool framing = PtyKeepsFraming();
  const tcflag_t parityMask = framing ? (PARENB | PARODD | CMSPAR) : (PARODD | CMSPAR);

  SerialLine line;
  // This form of Open takes only baud rate and data bits, so CS8 replaces the planted CS7 while
  // odd parity and CSTOPB survive.
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, 19200, 8)));
  termios got = Attributes(line);
  EXPECT_EQ(cfgetospeed(&got), B19200);
  EXPECT_EQ(got.c_cflag & CSIZE, CS8);
  EXPECT_EQ(got.c_cflag & parityMask, (PARENB | PARODD) & parityMask);
  EXPECT_NE(got.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(got.c_lflag & (ICANON | ECHO | ISIG), 0u);

  // Full settings do replace parity and stop bits: space parity comes in and CSTOPB goes. The
  // baud-only call after it must then keep these new values, not the ones planted at the start.
  ASSERT_TRUE(tovek::test::Succeeded(line.Configure({9600, tovek::Parity::Space})));
  ASSERT_TRUE(tovek::test::Succeeded(line.ConfigureBaud(115200, 7)));
  got = Attributes(line);
  EXPECT_EQ(cfgetospeed(&got), B115200);
  if (framing) {
    EXPECT_EQ(got.c_cflag & CSIZE, CS7);
  }
  EXPECT_EQ(got.c_cflag & parityMask, (PARENB | CMSPAR) & parityMask);
  EXPECT_EQ(got.c_cflag & CSTOPB, 0u);
  // Asking again for what the kernel already refused changes nothing and is no error.
  EXPECT_TRUE(tovek::test::Succeeded(line.ConfigureBaud(115200, 7)));
}

TEST_F(PtyPair, RefusalsNameTheDeviceAndTheReason) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array. The file has to
  // exist, for the test needs an open that fails because the path is no terminal.
  char fileTemplate[] = "/tmp/tovek-serial-XXXXXX";
  const int fileFd = mkstemp(fileTemplate);
  ASSERT_GE(fileFd, 0);
  close(fileFd);
  const std::string plainFile = fileTemplate;

  struct Case {
    std::string path;
    tovek::LineSettings settings;
    std::string error;
  };
  // One cause each: a path that cannot be opened, a file that is not a terminal, and a real
  // terminal with unusable settings.
  const Case cases[] = {
      {"/nonexistent-tovek/ttyS9", {9600}, "/nonexistent-tovek/ttyS9: No such file or directory"},
      {plainFile, {9600}, plainFile + ": not a serial line"},
      {slavePath_, {115200, tovek::Parity::None, 4}, slavePath_ + ": data bits must be 5, 6, 7 or 8, not 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + tovek::FormatLineSettings(c.settings));
    SerialLine line;
    EXPECT_EQ(tovek::test::FailureText(line.Open(c.path, c.settings)), c.error);
    EXPECT_FALSE(line.IsOpen());
  }
  unlink(plainFile.c_str());

  // A refused open leaves the device free for the next one.
  SerialLine line;
  EXPECT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, {9600})));
  EXPECT_EQ(tovek::test::FailureText(line.ConfigureBaud(9600, 9)),
            slavePath_ + ": data bits must be 5, 6, 7 or 8, not 9");
  EXPECT_EQ(tovek::test::FailureText(line.ConfigureBaud(0, 8)), slavePath_ + ": baud rate 0 is not a line speed");
}

// Rates without a termios constant (14400 is one the service object accepts)
// are set as custom speeds; the standard ones as before, also after a custom one.
TEST_F(PtyPair, RatesWithoutAConstantAreSetAsCustomSpeeds) {
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, {14400})));
  EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(14400));
  // The order switches between kinds in both directions: from custom 14400 to 115200, to custom
  // 28800, back to 9600, then to custom 12345. A leftover of the previous kind would show in
  // BaudInForce.
  for (uint32_t baud : {115200u, 28800u, 9600u, 12345u}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(tovek::test::Succeeded(line.ConfigureBaud(baud, 8)));
    EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(baud));
  }
  line.Close();
  EXPECT_EQ(line.BaudInForce(), std::nullopt);

  // The service object's way: baud rate and data bits only.
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, 14400, 8)));
  EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(14400));
}

TEST_F(PtyPair, SecondOpenerIsRefusedUntilTheFirstCloses) {
  SerialLine first, second;
  ASSERT_TRUE(tovek::test::Succeeded(first.Open(slavePath_, {9600})));
  EXPECT_EQ(tovek::test::FailureText(second.Open(slavePath_, {9600})), slavePath_ + ": in use by another program");

  // Moving hands over the open device without releasing it: the source reads as closed, yet the
  // second opener is still refused until the new owner closes.
  SerialLine moved(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_FALSE(second.Open(slavePath_, {9600}));
  moved.Close();
  EXPECT_TRUE(tovek::test::Succeeded(second.Open(slavePath_, {9600})));
}

// Opens `path` in a child process that lacks CAP_SYS_ADMIN (which would let it
// past TIOCEXCL) and returns the errno of the open (0 when it succeeded).
int OpenWithoutAdminCapability(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Version 3 of the capability interface splits the set over two data elements, hence the array
    // of two. Process id 0 means the caller, so only the child loses the capability.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
      data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
      // An errno is masked to at most 127 below, so 200 cannot be mistaken for one.
      if (syscall(SYS_capset, &header, data) != 0) _exit(200);
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the test process. An exit status has 8 bits, and EBUSY (16) fits.
    _exit(fd >= 0 ? 0 : (errno & 0x7F));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PtyPair, ExclusiveOpenKeepsOtherProgramsOut) {
  // The baseline: the fixture's own open slave does not keep others out, so the EBUSY below comes
  // from the SerialLine.
  ASSERT_EQ(OpenWithoutAdminCapability(slavePath_), 0);
  {
    SerialLine line;
    ASSERT_TRUE(tovek::test::Succeeded(line.Open(slavePath_, {9600})));
    EXPECT_EQ(OpenWithoutAdminCapability(slavePath_), EBUSY);
  }
  EXPECT_EQ(OpenWithoutAdminCapability(slavePath_), 0);  // cleared on close
}

TEST(SerialLineClosed, DoesNothingAndSaysSo) {
  SerialLine line;
  const Bytes out = {1};
  uint8_t buffer[2] = {9, 9};
  // Starts at 1 so that the test can see Write reset it to 0 on a line that is not open.
  size_t taken = 1;
  EXPECT_EQ(tovek::test::FailureText(line.Write(out, 5000, &taken)), "serial line: line is not open");
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(line.ReadWaiting(buffer), 0u);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(line.InputWaiting(), 0u);
  EXPECT_EQ(line.OutputPending(), 0u);
  EXPECT_EQ(tovek::test::FailureText(line.Drain(10)), "serial line: line is not open");
  line.Close();
  EXPECT_FALSE(line.IsOpen());
}

TEST(LineSettingsText, AcceptedTextsParseAndFormatBack) {
  struct Case {
    const char* text;
    LineSettings settings;
    const char* formatted;
  };
  // The second case covers blanks around the fields and an upper-case letter; formatting gives the
  // compact lower-case form, so the text does not come back exactly as typed.
  const Case cases[] = {
      {"115200,n,8,1", {115200, Parity::None, 8, StopBits::One}, "115200,n,8,1"},
      {" 9600 , E , 7 , 2 ", {9600, Parity::Even, 7, StopBits::Two}, "9600,e,7,2"},
      {"19200,o,5,1.5", {19200, Parity::Odd, 5, StopBits::OneAndHalf}, "19200,o,5,1.5"},
      {"38400,M,6,1", {38400, Parity::Mark, 6, StopBits::One}, "38400,m,6,1"},
      {"14400,s,8,2", {14400, Parity::Space, 8, StopBits::Two}, "14400,s,8,2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = tovek::ParseLineSettings(c.text);
    // Stops here on a refusal, because the checks below dereference the result.
    ASSERT_TRUE(parsed) << parsed.error().Text();
    EXPECT_EQ(parsed->baud, c.settings.baud);
    EXPECT_EQ(parsed->parity, c.settings.parity);
    EXPECT_EQ(parsed->dataBits, c.settings.dataBits);
    EXPECT_EQ(parsed->stopBits, c.settings.stopBits);
    EXPECT_EQ(tovek::FormatLineSettings(*parsed), c.formatted);
  }
}

TEST(LineSettingsText, RefusedTextsSayWhichFieldIsWrong) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Fields are matched whole: "no" is not taken for n, and "1.0" is refused although "1" is
  // accepted. The row of twenty nines is too large even for 64 bits and must be refused, not
  // wrapped to some other rate.
  const Case cases[] = {
      {"115200,x,8,1", "parity must be n, e, o, m or s"},
      {"9600,no,8,1", "parity must be n, e, o, m or s"},
      {"9600,,8,1", "parity must be n, e, o, m or s"},
      {"", "expected baud,parity,data bits,stop bits"},
      {"9600,n,8", "expected baud,parity,data bits,stop bits"},
      {"9600,n,8,1,1", "expected baud,parity,data bits,stop bits"},
      {"fast,n,8,1", "baud rate must be a number"},
      {"-9600,n,8,1", "baud rate must be a number"},
      {"0,n,8,1", "baud rate must be a number"},
      {"99999999999999999999,n,8,1", "baud rate must be a number"},
      {"9600,n,9,1", "data bits must be 5, 6, 7 or 8"},
      {"9600,n,4,1", "data bits must be 5, 6, 7 or 8"},
      {"9600,n,8,3", "stop bits must be 1, 1.5 or 2"},
      {"9600,n,8,1.0", "stop bits must be 1, 1.5 or 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = tovek::ParseLineSettings(c.text);
    ASSERT_FALSE(parsed);
    const std::string text = parsed.error().Text();
    // Compares the beginning only, so the message may go on after the reason, but it must quote
    // the text exactly as given.
    EXPECT_EQ(text.rfind("bad line settings \"" + std::string(c.text) + "\": " + c.reason, 0), 0u) << text;
  }
}

}  // namespace
