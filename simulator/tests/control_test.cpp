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
