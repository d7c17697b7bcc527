// The control socket in process: a served command changes the printer, a
// cut-off command is refused, and a socket that gives no reply is an error.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "simulator/control.h"
#include "platform/testing/status.h"
#include "simulator/fixture/virtual_printer.h"

namespace tovek::vprinter {
namespace {

TEST(VprinterControl, SocketServesCommandsAndRefusesOverlongLines) {
  test::TempFolder dir;
  PrinterEngine engine({});
  ControlServer server(engine, nullptr);
  ASSERT_TRUE(test::Succeeded(server.Start(dir.File("ctl"))));

  const Result<std::string> reply = SendControlCommand(dir.File("ctl"), "status 0x12");
  ASSERT_TRUE(test::Succeeded(reply));
  EXPECT_EQ(*reply, "ok\n");
  EXPECT_EQ(engine.Settings().status, 0x12);

  // Numbers are decimal or 0x hexadecimal; a leading 0 is no octal prefix.
  struct Case {
    const char* command;
    bool ok;
    uint32_t programmingMs;
  } cases[] = {{"programming-ms 0100", true, 100}, {"programming-ms 0x100", true, 256},
               {"programming-ms 0X1f", true, 31},  {"programming-ms 1e3", false, 31},
               {"programming-ms 0x", false, 31},   {"programming-ms -1", false, 31},
               {"programming-ms 0x-1", false, 31}, {"programming-ms 4294967296", false, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(RunControlCommand(engine, nullptr, c.command).rfind(c.ok ? "ok" : "error:", 0), 0u);
    EXPECT_EQ(engine.Settings().programmingMs, c.programmingMs);
  }

  // A line past the limit would otherwise run as its first 4096 bytes.
  const std::string overlong = "status 0x1E" + std::string(5000, ' ') + "junk";
  const Result<std::string> refused = SendControlCommand(dir.File("ctl"), overlong);
  ASSERT_TRUE(test::Succeeded(refused));
  EXPECT_EQ(refused->rfind("error: command longer than", 0), 0u) << *refused;
  EXPECT_EQ(engine.Settings().status, 0x12) << "nothing of the cut-off command ran";
}

TEST(VprinterControl, NoReplyIsAnErrorNamingTheSocket) {
  test::TempFolder dir;
  const std::string path = dir.File("mute");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  std::thread mute([fd] {
    int client = ::accept(fd, nullptr, nullptr);
    if (client >= 0) ::close(client);  // hangs up without a word
  });
  const std::string error = test::FailureText(SendControlCommand(path, "dump"));
  EXPECT_EQ(error, "no reply from the virtual printer at " + path);
  mute.join();
  ::close(fd);
}

}  // namespace
}  // namespace tovek::vprinter
