// The control socket in process: a served command changes the printer, a
// cut-off command is refused, and a socket that gives no reply is an error.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "simulator/control.h"
#include "simulator/fixture/virtual_printer.h"

namespace tovek::vprinter {
namespace {

TEST(VprinterControl, SocketServesCommandsAndRefusesOverlongLines) {
  test::TempFolder dir;
  PrinterEngine engine({});
  ControlServer server(engine, nullptr);
  std::string error, reply;
  ASSERT_TRUE(server.Start(dir.File("ctl"), &error)) << error;

  ASSERT_TRUE(SendControlCommand(dir.File("ctl"), "status 0x12", &reply, &error)) << error;
  EXPECT_EQ(reply, "ok\n");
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
  ASSERT_TRUE(SendControlCommand(dir.File("ctl"), overlong, &reply, &error)) << error;
  EXPECT_EQ(reply.rfind("error: command longer than", 0), 0u) << reply;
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
  std::string reply, error;
  EXPECT_FALSE(SendControlCommand(path, "dump", &reply, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  mute.join();
  ::close(fd);
}

}  // namespace
}  // namespace tovek::vprinter
