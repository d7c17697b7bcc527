// The virtual printer's TCP side, driven by a plain socket client: one client
// at a time, a closed connection as a closed port, and the ways a network
// printer fails to take a connection.
#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/serial/com_map.h"
#include "platform/testing/eventually.h"
#include "simulator/fixture/virtual_printer.h"
#include "simulator/tests/cut_short_by_close.h"
#include "simulator/tests/tcp_client.h"

namespace tovek {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Client;
using test::Eventually;
using test::PortOf;
using test::PrinterLine;
using test::TcpAccept;
using test::VirtualPrinter;
using test::VirtualPrinterOptions;

const Bytes kStatus{0x10, 0x04, 0x01};

VirtualPrinterOptions OnTcp() {
  VirtualPrinterOptions options;
  options.line = PrinterLine::Tcp;
  return options;
}

TEST(VprinterTcp, ListensOnLoopbackAnswersAndRecordsAsOnTheSerialSide) {
  VirtualPrinter printer(OnTcp());
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  EXPECT_EQ(printer.DevicePath().rfind("tcp://127.0.0.1:", 0), 0u) << printer.DevicePath();
  EXPECT_NE(PortOf(printer.DevicePath()), 0);
  EXPECT_EQ(ComPortDevice(1), printer.DevicePath());  // COM1 leads to the printer
  EXPECT_FALSE(printer.LineSettings());               // no line settings over TCP
  EXPECT_FALSE(printer.PortOpen());
  {
    Client client(printer.DevicePath());
    ASSERT_EQ(client.Connect(), 0);
    client.Send(kStatus);
    EXPECT_EQ(client.Read(1), Bytes{0x16});
    EXPECT_TRUE(printer.PortOpen());
    client.Send({0x1D, 0x49, 0x01});
    EXPECT_EQ(client.Read(1), Bytes{0x20});
  }
  EXPECT_TRUE(Eventually([&] { return !printer.PortOpen(); }));
  EXPECT_EQ(printer.Captured(), (Bytes{0x10, 0x04, 0x01, 0x1D, 0x49, 0x01}));
  EXPECT_TRUE(printer.WaitForLog("GS I 1"));
  EXPECT_EQ(printer.Connections(), 1u);
}

// A printer with broken firmware announces itself at every connection, as at
// every opening of its serial port.
TEST(VprinterTcp, UnaskedAnswerComesAtEveryConnection) {
  VirtualPrinterOptions options = OnTcp();
  options.settings.malfunction = true;
  VirtualPrinter printer(options);
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  for (int i = 0; i < 2; ++i) {
    Client client(printer.DevicePath());
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_EQ(client.Read(1), Bytes{0xAA}) << "connection " << i + 1;
    client.Close();
    ASSERT_TRUE(Eventually([&] { return !printer.PortOpenSeen(); }));
  }
}

// One client at a time: a second connection completes (it waits in the
// listen queue) but is not read nor answered until the first one closes.
TEST(VprinterTcp, SecondClientWaitsUntilTheFirstCloses) {
  VirtualPrinter printer(OnTcp());
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  Client first(printer.DevicePath());
  ASSERT_EQ(first.Connect(), 0);
  first.Send(kStatus);
  ASSERT_EQ(first.Read(1), Bytes{0x16});
  Client second(printer.DevicePath());
  ASSERT_EQ(second.Connect(), 0);
  second.Send({0x1D, 0x49, 0x01});
  first.Send(kStatus);  // the first is still served; the second's bytes wait
  EXPECT_EQ(first.Read(1), Bytes{0x16});
  EXPECT_EQ(printer.Captured(), (Bytes{0x10, 0x04, 0x01, 0x10, 0x04, 0x01}));
  EXPECT_EQ(printer.Connections(), 1u);
  first.Close();
  EXPECT_EQ(second.Read(1), Bytes{0x20});
  EXPECT_EQ(printer.Connections(), 2u);
}

// The close of a connection is the close of the port: the printer takes what
// came before it, then drops the command it cut short.
TEST(VprinterTcp, ClosingTheConnectionTakesItsBytesThenResetsTheParser) {
  VirtualPrinter printer(OnTcp());
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  ASSERT_NO_FATAL_FAILURE(test::ExpectACloseDropsTheCommandItCutShort(printer, [&] {
    auto client = std::make_unique<Client>(printer.DevicePath());
    const int error = client->Connect();
    EXPECT_EQ(error, 0) << std::strerror(error);
    if (error != 0) client.reset();
    return client;
  }));
  // The next connection starts on a clean parser.
  Client next(printer.DevicePath());
  ASSERT_EQ(next.Connect(), 0);
  next.Send(kStatus);
  EXPECT_EQ(next.Read(1), Bytes{0x16});
}

// Four bytes that open a download mode and stop (the compound font entry
// without a block) leave the printer in that mode only until the connection
// closes: the next client's status request is answered.
TEST(VprinterTcp, DownloadModeLeftOpenEndsWithItsConnection) {
  VirtualPrinter printer(OnTcp());
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  {
    Client client(printer.DevicePath());
    ASSERT_EQ(client.Connect(), 0);
    client.Send({0x1C, 0xC9, 0x00, 0x03});
    EXPECT_EQ(client.Read(1), Bytes{0xAA});
  }
  Client next(printer.DevicePath());
  ASSERT_EQ(next.Connect(), 0);
  next.Send(kStatus);
  EXPECT_EQ(next.Read(1), Bytes{0x16});
  EXPECT_TRUE(printer.WaitForLog("compound font download ended (type 3, 0 of"));
}

// The printer closes the connection in the middle of a transfer: the client
// sees it closed, the printer has what came before, and nothing listens any
// more (as a printer that went away).
TEST(VprinterTcp, DroppedLinkClosesTheConnectionMidTransfer) {
  VirtualPrinterOptions options = OnTcp();
  options.faults.dropLinkAfterBytes = 100;
  VirtualPrinter printer(options);
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  Client client(printer.DevicePath());
  ASSERT_EQ(client.Connect(), 0);
  client.Send(Bytes(300, 'x'));
  ASSERT_TRUE(Eventually([&] { return printer.LinkDropped(); }));
  bool closed = false;
  EXPECT_EQ(client.Read(1, 2000, &closed), Bytes{});
  EXPECT_TRUE(closed);
  EXPECT_EQ(printer.Captured(), Bytes(100, 'x'));
  EXPECT_FALSE(printer.PortOpen());
  Client again(printer.DevicePath());
  EXPECT_EQ(again.Connect(), ECONNREFUSED);
}

// The ways a network printer does not take a connection, seen from the client.
struct AcceptCase {
  const char* name;
  TcpAccept accept;
  int connect;  // the handshake's state after a while
};

class VprinterTcpAccept : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(VprinterTcpAccept, ConnectionAttemptEndsAsTheListenerDecides) {
  VirtualPrinterOptions options = OnTcp();
  options.tcpAccept = GetParam().accept;
  VirtualPrinter printer(options);
  ASSERT_TRUE(printer.Ok()) << printer.Error();
  Client client(printer.DevicePath());
  const int connect = client.Connect(GetParam().connect == EINPROGRESS ? 100 : 2000);
  EXPECT_EQ(connect, GetParam().connect) << std::strerror(connect);
  if (connect == EINPROGRESS) {
    EXPECT_EQ(client.State(), TCP_SYN_SENT);
  }
  EXPECT_FALSE(printer.PortOpen());
  EXPECT_EQ(printer.Connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tcp, VprinterTcpAccept,
                         ::testing::Values(AcceptCase{"neverAccepts", TcpAccept::Never, EINPROGRESS},
                                           AcceptCase{"refuses", TcpAccept::Refuse, ECONNREFUSED}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovek
