// The parallel plugin loaded by the parallel register layer (TOVEK_PARPORT=plugin),
// configured through TOVEK_PARPORT_CONFIG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/testing/status.h"
#include "simulator/control.h"
#include "simulator/fixture/virtual_printer.h"
#include "simulator/tests/parallel_host.h"

namespace tovek::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test goes through Load, which sets the environment before the first port call, and ends in
// ParallelShutdown, so the next configuration meets a fresh plugin.
class VprinterPlugin : public ::testing::Test {
 protected:
  void Load(const std::string& config) {
    // Without TOVEK_LIB the plugin is looked for in the current directory.
    const char* lib = std::getenv("TOVEK_LIB");
    ::setenv("TOVEK_PARPORT", "plugin", 1);
    ::setenv("TOVEK_PARPORT_PLUGIN", (std::string(lib ? lib : ".") + "/libtovek_vprinter_parallel.so").c_str(), 1);
    ::setenv("TOVEK_PARPORT_CONFIG", config.c_str(), 1);
    ASSERT_TRUE(tovek::test::Succeeded(ParallelPortAvailable(1)));
  }
  void TearDown() override { ParallelShutdown(); }
  TempFolder dir;
};

TEST_F(VprinterPlugin, PrintsAnswersAndKeepsItsStateAcrossLoads) {
  // The paths lie in the fixture's folder, so loading this same string again finds the saved state
  // file.
  const std::string config = "state=" + dir.File("state") + ";capture=" + dir.File("capture.bin") +
                             ";log=" + dir.File("log.txt") + ";control=" + dir.File("ctl");
  Load(config);
  const Bytes pulse{0x10, 0x14, 0x01, 0x00, 0x01};
  ASSERT_TRUE(SendParallel(kLpt1Base, pulse));
  // The pulse opened the drawer, which turns the answer from 0x16 into 0x12.
  EXPECT_EQ(Lpt1Result(ReadStatusNibbles(kLpt1Base)), 0x12);
  const tovek::Result<std::string> reply = vprinter::SendControlCommand(dir.File("ctl"), "parallel run 0x16 0x1E");
  ASSERT_TRUE(tovek::test::Succeeded(reply));
  EXPECT_EQ(*reply, "ok\n");
  // Lpt2Result keeps the last valid byte of the run 0x16, 0x1E; Lpt1Result would give 0x16.
  EXPECT_EQ(Lpt2Result(ReadStatusNibbles(kLpt1Base)), 0x1E);
  ParallelShutdown();  // unloads the plugin: the state is saved

  std::ifstream capture(dir.File("capture.bin"), std::ios::binary);
  Bytes expected = pulse;
  // Each of the two status reads sent its three request bytes, so the capture holds 5 + 2 * 3 = 11
  // bytes; the control command adds none.
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), {0x10, 0x04, 0x01});
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(capture), {}), expected);

  Load(config);  // a new load finds the drawer still open
  // 0x12 also shows that the run set by the control command was not kept, since its first byte is
  // 0x16.
  EXPECT_EQ(Lpt1Result(ReadStatusNibbles(kLpt1Base)), 0x12);
}

TEST_F(VprinterPlugin, ConfiguredRunAndSwitchedOff) {
  struct Case {
    const char* config;
    // An empty run still completes the handshake, so it gives the 0x1E fallback without a timeout;
    // "off" gives the same results but runs out of polls.
    uint8_t lpt1, lpt2;
    bool timedOut;
  } cases[] = {
      {"status=0x1E", 0x1E, 0x1E, false},
      {"run=0x16,0x12", 0x16, 0x12, false},
      {"run=", 0x1E, 0x1E, false},
      {"off", 0x1E, 0x1E, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Load(c.config);
    NibbleRead r1 = ReadStatusNibbles(kLpt1Base), r2 = ReadStatusNibbles(kLpt2Base);
    EXPECT_EQ(Lpt1Result(r1), c.lpt1);
    EXPECT_EQ(Lpt2Result(r2), c.lpt2);
    EXPECT_EQ(r1.timedOut, c.timedOut);
    ParallelShutdown();
  }
  // A configuration that is not understood, or a value that cannot be read,
  // refuses the port and the message shows the configuration.
  for (const char* bad : {"colour=blue", "busy=many", "run=0x16,zz", "programming-ms=soon", "drawer-close-ms=-5",
                          "status=0x100"}) {
    SCOPED_TRACE(bad);
    ::setenv("TOVEK_PARPORT_CONFIG", bad, 1);
    // Load can't be used here because it asserts that the port opens.
    const std::string error = tovek::test::FailureText(ParallelPortAvailable(1));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(bad), std::string::npos) << error;
    ParallelShutdown();
  }
}

}  // namespace
}  // namespace tovek::test
