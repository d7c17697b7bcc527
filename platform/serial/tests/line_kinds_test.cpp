// The kinds of device behind a SerialLine: a network printer over a real TCP
// socket that the test listens on, and a USB printer-class device played by a
// stand-in the test makes (a pseudo-terminal opened as "usblp:PATH": a
// character device that takes writes while there is room, blocks when the
// printer does not take them, and reads back what the printer sent, with no
// line settings of its own in play).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/serial/line_kind.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "platform/time/tick.h"
#include "simulator/fixture/virtual_printer.h"

namespace {

using tovek::LineKind;
using tovek::SerialLine;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

// Reads exactly count bytes from a blocking descriptor (fewer at its end).
Bytes ReadExactly(int fd, size_t count) {
  Bytes bytes(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// A socket on 127.0.0.1 at a port of the kernel's choosing.
class Socket {
 public:
  explicit Socket(bool listen, int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listen && ::listen(fd_, backlog) != 0) ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << std::strerror(errno);
    port_ = ntohs(address.sin_port);
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A printer that stops taking bytes and later takes them again on its end
// `printerFd`: a write of a block larger than every buffer on the way takes
// part of it and times out at its bound on a test clock, where `whileStopped`
// checks what the kind of line shows then; once the printer reads again (after
// `resume`, where its intake was stopped outright) the rest goes through and
// is sent, and the printer has the block whole.
void ExpectAWriteHeldWhileThePrinterStops(SerialLine& line, int printerFd, size_t blockSize, uint32_t boundMs,
                                          const std::function<void(tovek::ManualClock&, size_t taken)>& whileStopped,
                                          const std::function<void()>& resume = {}) {
  const Bytes block = Pattern(blockSize);
  size_t taken = 0;
  {
    tovek::ManualClock clock;
    tovek::ScopedClock scope(clock);
    EXPECT_FALSE(line.Write(block, boundMs, &taken));
    EXPECT_LT(taken, block.size());
    EXPECT_TRUE(line.WriteTimedOut());
    whileStopped(clock, taken);
  }
  if (resume) resume();
  Bytes received;
  std::thread printer([&] { received = ReadExactly(printerFd, block.size()); });
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(std::span(block).subspan(taken), 5000)));
  EXPECT_TRUE(tovek::test::Succeeded(line.WaitSent(5000)));
  printer.join();
  EXPECT_EQ(received, block);
}

// A connected client of its own, to fill a listener's queue.
int ConnectTo(const Socket& listener) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
  return fd;
}

TEST(LineDeviceName, PathsAreReadByKind) {
  struct Case {
    const char* name;
    const char* device;
    LineKind kind;
    std::string path;
    std::string host;
    uint16_t port;
  };
  const Case cases[] = {
      {"ttyDevice", "/dev/ttyUSB0", LineKind::Tty, "/dev/ttyUSB0", "", 0},
      {"pty", "/dev/pts/4", LineKind::Tty, "/dev/pts/4", "", 0},
      {"usbPrinter", "/dev/usb/lp0", LineKind::UsbPrinter, "/dev/usb/lp0", "", 0},
      {"usbPrefix", "usblp:/tmp/stand-in", LineKind::UsbPrinter, "/tmp/stand-in", "", 0},
      {"tcpWithPort", "tcp://10.0.0.9:9100", LineKind::Tcp, "", "10.0.0.9", 9100},
      {"tcpDefaultPort", "tcp://printer.local", LineKind::Tcp, "", "printer.local", 9100},
      {"tcpOtherPort", "tcp://127.0.0.1:9101", LineKind::Tcp, "", "127.0.0.1", 9101},
      {"tcpIpv6", "tcp://[fd00::5]:9100", LineKind::Tcp, "", "fd00::5", 9100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto name = tovek::ParseLineDevice(c.device);
    ASSERT_TRUE(tovek::test::Succeeded(name));
    EXPECT_EQ(name->kind, c.kind);
    EXPECT_EQ(name->path, c.path);
    EXPECT_EQ(name->host, c.host);
    EXPECT_EQ(name->port, c.port);
  }
}

TEST(LineDeviceName, BadAddressesSayWhatIsWrong) {
  struct Case {
    const char* device;
    const char* reason;
  };
  const Case cases[] = {
      {"tcp://", "no host"},
      {"tcp://:9100", "no host"},
      {"tcp://10.0.0.9:", "the port must be a number from 1 to 65535"},
      {"tcp://10.0.0.9:0", "the port must be a number from 1 to 65535"},
      {"tcp://10.0.0.9:65536", "the port must be a number from 1 to 65535"},
      {"tcp://10.0.0.9:91x", "the port must be a number from 1 to 65535"},
      {"tcp://10.0.0.9:9100/raw", "the port must be a number from 1 to 65535"},
      {"tcp://[fd00::5", "no ']' after the IPv6 address"},
      {"tcp://[fd00::5]x", "only :PORT may follow the address"},
      {"tcp://printer one", "the host holds ' '"},
      {"usblp:", "no path after usblp:"},
      {"banana", "\"banana\": not a serial line or USB printer"},
      {"dev/ttyUSB0", "\"dev/ttyUSB0\": not a serial line or USB printer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string error = tovek::test::FailureText(tovek::ParseLineDevice(c.device));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // An open says the same, after the device.
    SerialLine line;
    EXPECT_EQ(tovek::test::FailureText(line.Open(c.device, {9600})), std::string(c.device) + ": " + error);
  }
}

// A network printer: the test accepts the connection and plays the printer.
class NetworkPrinter : public ::testing::Test {
 protected:
  void Connect() {
    ASSERT_TRUE(tovek::test::Succeeded(line.Open(listener.Url(), {115200})));
    peer = listener.Accept();
    ASSERT_GE(peer, 0) << std::strerror(errno);
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
  }
  Socket listener{true};
  SerialLine line;
  int peer = -1;
};

TEST_F(NetworkPrinter, BytesBothWaysWithTheLineSettingsKeptWithoutEffect) {
  Connect();
  EXPECT_EQ(line.DevicePath(), listener.Url());
  EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(115200));
  const Bytes out = Pattern(70000);
  Bytes received;
  std::thread reader([&] { received = ReadExactly(peer, out.size()); });
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(out)));
  EXPECT_TRUE(tovek::test::Succeeded(line.Drain(5000)));
  reader.join();
  EXPECT_EQ(received, out);
  EXPECT_EQ(line.OutputPending(), 0u);

  const Bytes answer = {0x12, 0xAA, 0x00, 0x0D};  // DLE EOT status, 0xAA, NUL, CR as they are
  ASSERT_EQ(::write(peer, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(line.WaitForInput(5000), answer.size());
  uint8_t buffer[8] = {};
  ASSERT_EQ(line.ReadWaiting(std::span(buffer, 1)), 1u);
  EXPECT_EQ(buffer[0], 0x12);
  EXPECT_EQ(line.InputWaiting(), 3u);
  ASSERT_EQ(line.ReadWaiting(buffer), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(answer.begin() + 1, answer.end()));
  EXPECT_EQ(line.ReadWaiting(buffer), 0u);
  EXPECT_FALSE(line.Lost());

  // Line settings are checked as on a line and change nothing on the wire.
  EXPECT_TRUE(tovek::test::Succeeded(line.Configure({9600, tovek::Parity::Even, 7, tovek::StopBits::Two})));
  EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(9600));
  EXPECT_EQ(tovek::test::FailureText(line.ConfigureBaud(9600, 9)),
            listener.Url() + ": data bits must be 5, 6, 7 or 8, not 9");
  EXPECT_FALSE(line.ConfigureBaud(0, 8));
}

// The service object's way of opening: baud rate and data bits only. Lines
// of this machine to one printer take turns, as on a serial line.
TEST_F(NetworkPrinter, OpensWithBaudAndDataBitsOneLineAtATime) {
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(listener.Url(), 19200, 8)));
  EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(19200));
  SerialLine second;
  EXPECT_EQ(tovek::test::FailureText(second.Open(listener.Url(), 9600, 8)),
            listener.Url() + ": in use by another program");
  line.Close();
  EXPECT_EQ(tovek::test::FailureText(second.Open(listener.Url(), 0, 8)),
            listener.Url() + ": baud rate 0 is not a line speed");
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(tovek::test::Succeeded(second.Open(listener.Url(), 9600, 8)));
}

// A host name is looked up (here through /etc/hosts) and each of its
// addresses tried: localhost may name ::1 first, where nothing listens.
TEST_F(NetworkPrinter, HostNamesAreLookedUp) {
  std::string url = listener.Url();
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(url, {9600})));
  peer = listener.Accept();
  ASSERT_GE(peer, 0);
  const Bytes out = {0x1D, 0x49, 0x01};  // GS I 1
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(out)));
  EXPECT_EQ(ReadExactly(peer, out.size()), out);
}

// A printer that stops reading fills its window and then the send queue: a
// write waits within its bound, a drain stops at its standstill with what is
// still unsent, and both go on once the printer reads again.
TEST_F(NetworkPrinter, PrinterThatStopsReadingHoldsWritesAndDrainsWithinTheirBounds) {
  const int small = 4096;
  ASSERT_EQ(setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  Connect();
  ASSERT_EQ(setsockopt(line.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ExpectAWriteHeldWhileThePrinterStops(line, peer, 1 << 20, 500, [&](tovek::ManualClock& clock, size_t taken) {
    EXPECT_GT(line.OutputPending(), 0u);
    const uint64_t start = clock.NowMs();
    size_t unsent = 0;
    const std::string error = tovek::test::FailureText(line.WaitSent(500, &unsent));
    EXPECT_GT(unsent, 0u);
    EXPECT_LE(unsent, taken);
    EXPECT_EQ(error.rfind(listener.Url() + ": output not sent within 500 ms", 0), 0u) << error;
    EXPECT_GT(clock.NowMs() - start, 500u);
    EXPECT_LE(clock.NowMs() - start, 502u);
  });
}

// Answers left unread at the close (status the printer sends on its own) do
// not turn the close into a reset: the printer reads all it was sent, then
// the end of the connection.
TEST_F(NetworkPrinter, CloseWithAnswersUnreadEndsTheConnectionCleanly) {
  Connect();
  const Bytes status = {0x14, 0x00, 0x00, 0x0F};
  ASSERT_EQ(::write(peer, status.data(), status.size()), static_cast<ssize_t>(status.size()));
  ASSERT_EQ(line.WaitForInput(5000), status.size());
  const Bytes out = Pattern(3000);
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(out)));
  line.Close();
  EXPECT_EQ(ReadExactly(peer, out.size()), out);
  uint8_t more = 0;
  errno = 0;
  EXPECT_EQ(::read(peer, &more, 1), 0) << std::strerror(errno);
}

// Bytes written one at a time, each followed by a drain, are held back to
// fill a segment: the printer has none of them until the program waits for
// an answer, looks for one, sleeps on the clock or closes, and then all of
// them come in one segment (one read at the printer's end).
TEST_F(NetworkPrinter, ByteByByteWritesLeaveInOneSegmentWhenTheProgramWaits) {
  struct Case {
    const char* name;
    std::function<void(SerialLine&)> wait;
  };
  const Case cases[] = {
      {"waitForInput", [](SerialLine& l) { EXPECT_EQ(l.WaitForInput(10), 0u); }},
      {"read", [](SerialLine& l) {
         uint8_t buffer[4];
         EXPECT_EQ(l.ReadWaiting(buffer), 0u);
       }},
      {"inputCount", [](SerialLine& l) { EXPECT_EQ(l.InputWaiting(), 0u); }},
      {"sleep", [](SerialLine&) { tovek::SleepMs(1); }},
      {"close", [](SerialLine& l) { l.Close(); }},
  };
  const Bytes out = Pattern(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    tovek::ManualClock clock;
    tovek::ScopedClock scope(clock);
    for (const uint8_t b : out) {
      ASSERT_TRUE(tovek::test::Succeeded(line.Write(std::span(&b, 1), 1000)));
      ASSERT_TRUE(tovek::test::Succeeded(line.WaitSent(1000)));
    }
    EXPECT_EQ(clock.NowMs(), 0u) << "nothing waited";
    EXPECT_EQ(line.OutputPending(), out.size());
    int arrived = -1;
    ASSERT_EQ(ioctl(peer, FIONREAD, &arrived), 0);
    EXPECT_EQ(arrived, 0);
    c.wait(line);
    Bytes received(4096);
    const ssize_t n = ::recv(peer, received.data(), received.size(), 0);
    ASSERT_GE(n, 0) << std::strerror(errno);
    received.resize(static_cast<size_t>(n));
    EXPECT_EQ(received, out);
    line.Close();
    ::close(peer);
    peer = -1;
  }
}

// On a clock that moves by itself, bytes held back leave once the program
// has written nothing for a few milliseconds, without another call.
TEST_F(NetworkPrinter, HeldBytesLeaveOnTheirOwnWhenTheProgramWritesNoMore) {
  Connect();
  const Bytes out = Pattern(300);
  for (const uint8_t b : out) ASSERT_TRUE(tovek::test::Succeeded(line.Write(std::span(&b, 1))));
  EXPECT_EQ(ReadExactly(peer, out.size()), out);
  EXPECT_TRUE(line.IsOpen());
}

// A printer that stops reading: bytes written one at a time (as the service
// object writes them) are taken until the connection's buffers are full;
// then a write fails at its bound with the line's text, and so does a drain. Once the printer reads again the line goes on, and the printer has
// every byte the line took, in order.
TEST_F(NetworkPrinter, ByteByByteWritesToAPrinterThatStopsReadingFailAtTheirBound) {
  const int small = 4096;
  ASSERT_EQ(setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  Connect();
  ASSERT_EQ(setsockopt(line.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  const Bytes pattern = Pattern(1 << 20);
  size_t taken = 0;
  {
    tovek::ManualClock clock;
    tovek::ScopedClock scope(clock);
    uint64_t writeStart = 0;
    std::string failure;
    for (; taken < pattern.size(); ++taken) {
      writeStart = clock.NowMs();
      failure = tovek::test::FailureText(line.Write(std::span(&pattern[taken], 1), 200));
      if (!failure.empty()) break;
    }
    ASSERT_LT(taken, pattern.size()) << "the connection never filled";
    EXPECT_GT(taken, 0u);
    EXPECT_GE(clock.NowMs() - writeStart, 200u) << "the failing write stood still for its bound";
    EXPECT_TRUE(line.WriteTimedOut());
    EXPECT_EQ(failure, listener.Url() + ": write timed out: nothing taken for 200 ms, 1 bytes unsent");
    // A drain waits for what stands still until its standstill.
    const uint64_t start = clock.NowMs();
    size_t unsent = 0;
    const std::string drained = tovek::test::FailureText(line.WaitSent(200, &unsent));
    EXPECT_GT(unsent, 0u);
    EXPECT_GT(clock.NowMs() - start, 200u);
    EXPECT_EQ(drained.rfind(listener.Url() + ": output not sent within 200 ms", 0), 0u) << drained;
  }
  Bytes received;
  std::thread printer([&] { received = ReadExactly(peer, taken + 1); });
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(std::span(&pattern[taken], 1), 5000)));
  EXPECT_TRUE(tovek::test::Succeeded(line.WaitSent(5000)));
  line.Close();
  printer.join();
  EXPECT_EQ(received, Bytes(pattern.begin(), pattern.begin() + static_cast<long>(taken + 1)));
}

// Bytes held back that cannot be handed over at a wait of the program cost
// that wait the bound of the last write, once: from then on they stand still
// (a stall the line counts), and a wait, a read or the close hands over only
// what goes at once, as with a serial line's full queue. The next write tries
// them again for its bound.
TEST_F(NetworkPrinter, HeldBytesThatStandStillCostTheProgramOneBound) {
  const int small = 4096;
  ASSERT_EQ(setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  Connect();
  ASSERT_EQ(setsockopt(line.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  // Writes larger than the connection takes stop at their bound, until one
  // takes nothing after the connection settled (its queues shrink as they wait).
  const Bytes block = Pattern(1 << 20);
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 50) << "the connection keeps finding room";
    const uint64_t before = line.OutputStalls();
    size_t taken = 0;
    ASSERT_FALSE(line.Write(block, 200, &taken));
    ASSERT_LT(taken, block.size());
    EXPECT_EQ(line.OutputStalls(), before + 1);
    if (taken == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const uint64_t stalls = line.OutputStalls();
  // A few bytes more are held back, at once.
  uint64_t start = clock.NowMs();
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(std::span(block).first(5), 200)));
  EXPECT_EQ(clock.NowMs() - start, 0u);
  // The program sleeps: they cannot go, and the wait stands still for the bound first.
  start = clock.NowMs();
  tovek::SleepMs(10);
  EXPECT_EQ(clock.NowMs() - start, 210u);
  EXPECT_EQ(line.OutputStalls(), stalls + 1);
  // Its next waits and reads cost their own time only.
  start = clock.NowMs();
  tovek::SleepMs(10);
  EXPECT_EQ(line.InputWaiting(), 0u);
  uint8_t buffer[4];
  EXPECT_EQ(line.ReadWaiting(buffer), 0u);
  EXPECT_EQ(line.WaitForInput(20), 0u);
  EXPECT_EQ(clock.NowMs() - start, 10u + 21u);
  EXPECT_EQ(line.OutputStalls(), stalls + 1);
  // The next write tries them again, for its bound.
  start = clock.NowMs();
  size_t taken = 1;
  EXPECT_FALSE(line.Write(std::span(block).first(1), 200, &taken));
  EXPECT_EQ(taken, 0u);
  EXPECT_TRUE(line.WriteTimedOut());
  EXPECT_GE(clock.NowMs() - start, 200u);
  EXPECT_LE(clock.NowMs() - start, 202u);
  EXPECT_EQ(line.OutputStalls(), stalls + 2);
  // The close waits for nothing more.
  start = clock.NowMs();
  line.Close();
  EXPECT_EQ(clock.NowMs() - start, 0u);
  EXPECT_EQ(line.OutputStalls(), stalls + 2);
}

TEST_F(NetworkPrinter, AcceptedButSilentEndsTheWaitAtItsBound) {
  Connect();
  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  const uint64_t waits = clock.FdWaits();
  EXPECT_EQ(line.WaitForInput(2000), 0u);
  EXPECT_EQ(clock.NowMs(), 2001u);
  EXPECT_EQ(clock.FdWaits() - waits, 1u);  // asleep on the socket all the time
  EXPECT_TRUE(line.IsOpen());
  EXPECT_FALSE(line.Lost());
}

// The printer ends the connection while bytes are under way: the line fails
// with the reason, a wait for an answer still lasts its bound and no longer,
// and the next open connects anew.
TEST_F(NetworkPrinter, ConnectionEndedByThePrinterFailsTheLineUntilReopened) {
  struct Case {
    const char* name;
    size_t readBeforeClose;  // of 1000 bytes sent
    std::string reason;
  };
  const Case cases[] = {
      // Unread bytes at close make the kernel reset the connection.
      {"closedWithBytesUnread", 100, "connection lost (connection reset by peer)"},
      {"closedAfterReadingAll", 1000, "the printer closed the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    const Bytes out = Pattern(1000);
    ASSERT_TRUE(tovek::test::Succeeded(line.Write(out)));
    EXPECT_EQ(ReadExactly(peer, c.readBeforeClose).size(), c.readBeforeClose);
    ::close(peer);
    peer = -1;
    {
      tovek::ManualClock clock;
      tovek::ScopedClock scope(clock);
      EXPECT_EQ(line.WaitForInput(2000), 0u);
      EXPECT_EQ(clock.NowMs(), 2001u);
      ASSERT_TRUE(line.Lost());
      EXPECT_EQ(line.Lost()->Text(), listener.Url() + ": " + c.reason);
      size_t taken = 1;
      EXPECT_EQ(tovek::test::FailureText(line.Write(out, 1000, &taken)), listener.Url() + ": " + c.reason);
      EXPECT_EQ(taken, 0u);
      EXPECT_FALSE(line.WriteTimedOut());
      EXPECT_FALSE(line.Drain(1000));
      EXPECT_EQ(line.OutputPending(), 0u);
      EXPECT_LT(clock.NowMs(), 2001u + 1000u);
    }
    line.Close();
    EXPECT_FALSE(line.IsOpen());
  }
  // Reopened after the loss: a new connection that carries bytes.
  Connect();
  const Bytes again = {0x1B, 0x40};
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(again)));
  EXPECT_EQ(ReadExactly(peer, again.size()), again);
}

TEST(NetworkPrinterMissing, RefusedOrNeverAcceptedConnectionsFailWithinTheBound) {
  // A port bound without listening answers a connection with a reset.
  Socket closedPort(false);
  // A listener whose queue is full drops new connections unanswered: the
  // connection is neither made nor refused.
  Socket full(true, 0);
  const int filler = ConnectTo(full);

  struct Case {
    const char* name;
    std::string url;
    std::string reason;
    uint64_t elapsedMs;
  };
  const Case cases[] = {
      {"refused", closedPort.Url(), "connection refused", 0},
      {"neverAccepted", full.Url(), "no answer within 3000 ms", tovek::kTcpConnectBoundMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tovek::ManualClock clock;
    tovek::ScopedClock scope(clock);
    SerialLine line;
    EXPECT_EQ(tovek::test::FailureText(line.Open(c.url, {9600})), c.url + ": " + c.reason);
    EXPECT_EQ(clock.NowMs(), c.elapsedMs);
  }
  ::close(filler);
}

// The USB printer-class stand-in: the test is the printer on the master side
// of a raw pseudo-terminal; the line opens the other side as "usblp:PATH".
class UsbPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&printer_, &keep_, name, nullptr, nullptr), 0) << std::strerror(errno);
    termios tio{};
    ASSERT_EQ(tcgetattr(keep_, &tio), 0);
    cfmakeraw(&tio);
    cfsetospeed(&tio, B38400);
    ASSERT_EQ(tcsetattr(keep_, TCSANOW, &tio), 0);
    device_ = std::string("usblp:") + name;
  }
  void TearDown() override {
    if (printer_ >= 0) ::close(printer_);
    if (keep_ >= 0) ::close(keep_);
  }
  int printer_ = -1;
  int keep_ = -1;  // the stand-in's own hold on its device side
  std::string device_;
};

TEST_F(UsbPrinter, BytesBothWaysWithoutLineSettings) {
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device_, {9600, tovek::Parity::Even, 7, tovek::StopBits::Two})));
  EXPECT_EQ(line.DevicePath(), device_);
  EXPECT_EQ(line.BaudInForce(), std::optional<uint32_t>(9600));
  // Nothing of the settings reached the device.
  termios tio{};
  ASSERT_EQ(tcgetattr(keep_, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B38400);
  EXPECT_EQ(tio.c_cflag & PARENB, 0u);

  const Bytes out = {0x1B, 0x40, 0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF};
  EXPECT_TRUE(tovek::test::Succeeded(line.Write(out)));
  EXPECT_EQ(line.OutputPending(), 0u);
  EXPECT_TRUE(line.Drain(10));
  EXPECT_EQ(ReadExactly(printer_, out.size()), out);

  // The printer's answers: DLE EOT status, a GS I answer, the download protocol's 0xAA.
  const Bytes answers = {0x12, 0x5F, 0x41, 0x00, 0xAA};
  ASSERT_EQ(::write(printer_, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  EXPECT_EQ(line.WaitForInput(5000), answers.size());
  EXPECT_EQ(line.InputWaiting(), answers.size());
  uint8_t buffer[8] = {};
  ASSERT_EQ(line.ReadWaiting(std::span(buffer, 2)), 2u);
  EXPECT_EQ(line.InputWaiting(), 3u);
  ASSERT_EQ(line.ReadWaiting(buffer), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(answers.begin() + 2, answers.end()));
  EXPECT_EQ(line.InputWaiting(), 0u);
}

// A busy printer takes nothing: a write waits for it within its bound, and
// goes on once the printer takes bytes again. The stand-in is busy with its
// output stopped (as by XOFF): it refuses every byte at once. Busy by not
// reading, its buffers would fill while the write runs, and the kernel's move
// of bytes between them, late on a loaded machine, would take more during
// the write and start its standstill anew.
TEST_F(UsbPrinter, BusyPrinterHoldsTheWriteWithinItsBound) {
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device_, 115200, 8)));
  ASSERT_EQ(tcflow(keep_, TCOOFF), 0) << std::strerror(errno);
  ExpectAWriteHeldWhileThePrinterStops(
      line, printer_, 200000, 1000,
      [&](tovek::ManualClock& clock, size_t taken) {
        EXPECT_EQ(taken, 0u);
        EXPECT_GE(clock.NowMs(), 1000u);
        EXPECT_LE(clock.NowMs(), 1001u);
        EXPECT_EQ(line.OutputPending(), 0u);
        // The transfer under way keeps a drain waiting, to its standstill bound.
        size_t unsent = 0;
        EXPECT_FALSE(line.WaitSent(200, &unsent));
        EXPECT_EQ(unsent, 1u);
        EXPECT_GT(clock.NowMs(), 1200u);
      },
      [&] { ASSERT_EQ(tcflow(keep_, TCOON), 0) << std::strerror(errno); });
}

// Closing kills a transfer still under way: the close waits for the printer
// to take it, within the bound of a write.
TEST_F(UsbPrinter, CloseWaitsForTheTransferUnderWayWithinItsBound) {
  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device_, {9600})));
  const Bytes block = Pattern(200000);
  size_t taken = 0;
  EXPECT_FALSE(line.Write(block, 100, &taken));
  EXPECT_LT(taken, block.size());
  // Busy with it (its output stopped): a late move of the filled buffers'
  // bytes by the kernel cannot make room while the close waits.
  ASSERT_EQ(tcflow(keep_, TCOOFF), 0) << std::strerror(errno);
  const uint64_t start = clock.NowMs();
  line.Close();
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(clock.NowMs() - start, 5000u);
  // Nothing under way once the printer took it all: the close is at once.
  ASSERT_EQ(tcflow(keep_, TCOON), 0) << std::strerror(errno);
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device_, {9600})));
  EXPECT_EQ(ReadExactly(printer_, taken), Bytes(block.begin(), block.begin() + static_cast<long>(taken)));
  line.Close();
  EXPECT_EQ(clock.NowMs() - start, 5000u);
}

TEST_F(UsbPrinter, UnpluggedPrinterFailsTheLineWithoutHanging) {
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device_, {9600})));
  ::close(printer_);
  printer_ = -1;
  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  EXPECT_EQ(line.WaitForInput(1000), 0u);
  EXPECT_GT(clock.NowMs(), 1000u);
  ASSERT_TRUE(line.Lost());
  EXPECT_EQ(line.Lost()->Text(), device_ + ": the printer was disconnected");
  const Bytes out = {1, 2, 3};
  size_t taken = 1;
  EXPECT_EQ(tovek::test::FailureText(line.Write(out, 1000, &taken)), device_ + ": the printer was disconnected");
  EXPECT_EQ(taken, 0u);
  EXPECT_FALSE(line.WriteTimedOut());
}

TEST_F(UsbPrinter, RefusalsNameTheDeviceAndTheReason) {
  SerialLine first;
  ASSERT_TRUE(tovek::test::Succeeded(first.Open(device_, {9600})));
  char fileTemplate[] = "/tmp/tovek-usblp-XXXXXX";
  const int fileFd = mkstemp(fileTemplate);
  ASSERT_GE(fileFd, 0);
  ::close(fileFd);
  const std::string plainFile = std::string("usblp:") + fileTemplate;

  struct Case {
    std::string device;
    std::string reason;
  };
  const Case cases[] = {
      {"/dev/usb/lp-tovek-none", "no such device"},
      {"usblp:/nonexistent-tovek/lp0", "no such device"},
      {plainFile, "not a printer device"},
      {device_, "in use by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    SerialLine line;
    EXPECT_EQ(tovek::test::FailureText(line.Open(c.device, {9600})), c.device + ": " + c.reason);
  }
  ::unlink(fileTemplate);
  first.Close();
  SerialLine again;
  EXPECT_TRUE(tovek::test::Succeeded(again.Open(device_, {9600})));
}

// The virtual printer behind the stand-in: its engine answers what the
// printer's protocols ask through the same device the bytes go to.
TEST(UsbPrinterStandIn, TheVirtualPrinterAnswersThroughIt) {
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(0)};
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  printer.SetStatus(0x16);
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open("usblp:" + printer.DevicePath(), 9600, 8)));
  const Bytes request = {0x1B, 0x40, 0x10, 0x04, 0x01};  // ESC @, DLE EOT 1
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(request)));
  ASSERT_EQ(line.WaitForInput(5000), 1u);
  uint8_t answer = 0;
  ASSERT_EQ(line.ReadWaiting(std::span(&answer, 1)), 1u);
  EXPECT_EQ(answer, 0x16);
  ASSERT_TRUE(printer.WaitForBytes(request.size()));
  EXPECT_EQ(printer.Captured(), request);
}

TEST(LineProbe, SaysWhetherEachKindCanBeOpenedNow) {
  Socket listening(true);
  Socket closedPort(false);
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string pty = name;
  SerialLine holder;

  struct Case {
    const char* name;
    std::string device;
    LineKind kind;
    bool canOpen;
    std::string state;
    bool hold = false;
  };
  const Case cases[] = {
      {"reachable", listening.Url(), LineKind::Tcp, true, "reachable"},
      {"refused", closedPort.Url(), LineKind::Tcp, false, "connection refused"},
      {"heldNetwork", listening.Url(), LineKind::Tcp, false, "in use by another program", true},
      {"badAddress", "tcp://:1", LineKind::Tcp, false, "bad network address"},
      {"freeLine", pty, LineKind::Tty, true, "free"},
      {"heldLine", pty, LineKind::Tty, false, "in use by another program", true},
      {"freeUsbStandIn", "usblp:" + pty, LineKind::UsbPrinter, true, "free"},
      {"missingUsb", "/dev/usb/lp-tovek-none", LineKind::UsbPrinter, false, "no such device"},
      {"missingLine", "/dev/tovek-none", LineKind::Tty, false, "no such device"},
      {"notALine", "/dev/null", LineKind::Tty, false, "not a serial line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hold) {
      ASSERT_TRUE(tovek::test::Succeeded(holder.Open(c.device, {9600})));
    }
    const tovek::LineProbe probe = tovek::ProbeLineDevice(c.device);
    holder.Close();
    EXPECT_EQ(probe.kind, c.kind);
    EXPECT_EQ(probe.canOpen, c.canOpen);
    EXPECT_EQ(probe.state.rfind(c.state, 0), 0u) << probe.state;
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
