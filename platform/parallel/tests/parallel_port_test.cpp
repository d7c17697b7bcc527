// Parallel port registers: address decoding, the in-process device, and the
// backends' behaviour where no port hardware exists (ppdev errors, refused
// direct I/O) or a device library stands in for it (plugin).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/parallel/handshake.h"
#include "platform/parallel/parallel_port.h"
#include "platform/testing/status.h"
#include "platform/time/tick.h"
#include "platform/testing/temp_folder.h"

namespace {

// Why the last register access failed; empty when none did.
std::string LastErrorText() {
  const std::optional<tovek::Error> error = tovek::ParallelLastError();
  return error ? error->Text() : std::string();
}

using ::testing::HasSubstr;
using tovek::ParallelRegister;

// A printer on the register level, standing in for parallel port hardware:
// it takes the data byte when the host drops the strobe (control bit 0) and
// reports itself ready (status bit 7 set) unless told it is busy.
class FakePrinter : public tovek::ParallelDevice {
 public:
  uint8_t ReadRegister(ParallelRegister reg) override {
    reads.push_back(reg);
    if (reg == tovek::kStatusRegister) return busy ? 0x00 : 0x80 | statusLow;
    return reg == tovek::kDataRegister ? data : control;
  }
  void WriteRegister(ParallelRegister reg, uint8_t value) override {
    writes.emplace_back(reg, value);
    if (reg == tovek::kDataRegister) data = value;
    if (reg == tovek::kControlRegister) {
      if ((control & 0x01) && !(value & 0x01)) received.push_back(static_cast<char>(data));
      control = value;
    }
  }

  bool busy = false;
  uint8_t statusLow = 0x1F;
  uint8_t data = 0;
  uint8_t control = 0;
  std::string received;
  std::vector<ParallelRegister> reads;
  std::vector<std::pair<ParallelRegister, uint8_t>> writes;
};

class ParallelPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    dir_ = folder_.Path();
    tovek::ParallelShutdown();
  }
  void TearDown() override {
    tovek::AttachParallelDevice(1, nullptr);
    tovek::AttachParallelDevice(2, nullptr);
    tovek::ParallelShutdown();
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  static std::string PluginPath() { return TOVEK_TEST_PARPORT_PLUGIN; }

  static constexpr const char* kVariables[] = {"TOVEK_PARPORT", "TOVEK_PARPORT_LPT1", "TOVEK_PARPORT_LPT2",
                                               "TOVEK_PARPORT_PLUGIN", "TOVEK_PARPORT_CONFIG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  tovek::test::TempFolder folder_{"tovek-parallel"};
  std::filesystem::path dir_;
};

// Every address of the two register sets reaches its own port and register;
// any other address reaches nothing, reads 0xFF and is named in the error.
TEST_F(ParallelPortTest, AddressDecoding) {
  FakePrinter lpt1, lpt2;
  tovek::AttachParallelDevice(1, &lpt1);
  tovek::AttachParallelDevice(2, &lpt2);
  struct Case {
    uint16_t address;
    FakePrinter* device;
    ParallelRegister reg;
  };
  const Case cases[] = {
      {0x378, &lpt1, tovek::kDataRegister},   {0x379, &lpt1, tovek::kStatusRegister},
      {0x37A, &lpt1, tovek::kControlRegister}, {0x278, &lpt2, tovek::kDataRegister},
      {0x279, &lpt2, tovek::kStatusRegister}, {0x27A, &lpt2, tovek::kControlRegister},
      {0x37B, nullptr, {}}, {0x377, nullptr, {}}, {0x27B, nullptr, {}}, {0x3BC, nullptr, {}},
      {0x1378, nullptr, {}}, {0x0000, nullptr, {}}, {0xFFFF, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
    lpt1 = FakePrinter();
    lpt2 = FakePrinter();
    lpt1.data = 0x11, lpt1.control = 0x12, lpt1.statusLow = 0x13;
    lpt2.data = 0x21, lpt2.control = 0x22, lpt2.statusLow = 0x23;
    tovek::ParallelShutdown();  // clears the last error

    uint16_t read = Inp32(c.address);
    Out32(c.address, 0x5AC3);  // only the low byte counts
    if (c.device) {
      FakePrinter* other = c.device == &lpt1 ? &lpt2 : &lpt1;
      uint8_t expected = c.reg == tovek::kDataRegister ? (c.device == &lpt1 ? 0x11 : 0x21)
                         : c.reg == tovek::kControlRegister ? (c.device == &lpt1 ? 0x12 : 0x22)
                                                            : (c.device == &lpt1 ? 0x93 : 0xA3);
      EXPECT_EQ(read, expected);
      EXPECT_EQ(c.device->reads, std::vector<ParallelRegister>{c.reg});
      using Write = std::pair<ParallelRegister, uint8_t>;
      EXPECT_EQ(c.device->writes, std::vector<Write>{Write(c.reg, 0xC3)});
      EXPECT_TRUE(other->reads.empty() && other->writes.empty());
      EXPECT_EQ(LastErrorText(), "");
    } else {
      EXPECT_EQ(read, 0xFF);
      EXPECT_TRUE(lpt1.reads.empty() && lpt1.writes.empty() && lpt2.reads.empty() && lpt2.writes.empty());
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", c.address);
      EXPECT_THAT(LastErrorText(), HasSubstr(hex));
    }
  }
}

// The host's side of a byte sent to a printer: wait for ready, place the
// byte, pulse the strobe (0x09 then 0x08).
void SendByte(uint16_t base, uint8_t byte) {
  for (int i = 0; i < 1000 && !(Inp32(base + 1) & 0x80); ++i) {
  }
  Out32(base, byte);
  Out32(base + 2, 0x09);
  Out32(base + 2, 0x08);
}

// Bytes sent through the registers arrive at the attached device in order,
// the registers read back what the device holds, and a device attached to a
// port overrides a backend that cannot be had until it is detached.
TEST_F(ParallelPortTest, InProcessDeviceRoundTrip) {
  ::setenv("TOVEK_PARPORT_LPT1", (dir_ / "no-such-port").c_str(), 1);
  ::setenv("TOVEK_PARPORT_LPT2", (dir_ / "no-such-port").c_str(), 1);
  FakePrinter printer;
  tovek::AttachParallelDevice(2, &printer);
  EXPECT_TRUE(tovek::test::Succeeded(tovek::ParallelPortAvailable(2)));
  for (char c : std::string("Hi\x1B@\n")) SendByte(tovek::kLpt2Base, static_cast<uint8_t>(c));
  EXPECT_EQ(printer.received, "Hi\x1B@\n");
  EXPECT_EQ(Inp32(0x27A), 0x08);
  EXPECT_EQ(Inp32(0x278), '\n');
  printer.busy = true;
  EXPECT_EQ(Inp32(0x279) & 0x80, 0);

  tovek::AttachParallelDevice(2, nullptr);
  size_t writesBefore = printer.writes.size();
  EXPECT_EQ(Inp32(0x279), 0xFF);
  Out32(0x278, 0x41);
  EXPECT_EQ(printer.writes.size(), writesBefore);
  EXPECT_THAT(LastErrorText(), HasSubstr("no-such-port"));
}

// ppdev that cannot be had: a clear error naming the device and the reason,
// reads of 0xFF, and no crash on writes.
TEST_F(ParallelPortTest, PpdevUnavailableNamesDeviceAndReason) {
  std::ofstream(dir_ / "regular-file") << "not a port";
  std::filesystem::create_directory(dir_ / "a-directory");
  struct Case {
    int lpt;
    std::string path;  // empty: the default device
    std::vector<std::string> fragments;
  };
  std::vector<Case> cases = {
      {1, (dir_ / "missing").string(),
       {(dir_ / "missing").string() + ": No such file or directory (is the parport_pc/ppdev module loaded?)"}},
      {2, (dir_ / "regular-file").string(),
       {(dir_ / "regular-file").string() + ": PPCLAIM: Inappropriate ioctl for device"}},
      {1, (dir_ / "a-directory").string(), {(dir_ / "a-directory").string() + ": Is a directory"}},
      {2, "/dev/null", {"/dev/null: PPCLAIM: "}},
  };
  if (!std::filesystem::exists("/dev/parport0"))
    cases.push_back({1, "", {"/dev/parport0: No such file or directory (is the parport_pc/ppdev module loaded?)"}});
  for (const Case& c : cases) {
    SCOPED_TRACE("LPT" + std::to_string(c.lpt) + " at " + c.path);
    tovek::ParallelShutdown();
    const char* variable = c.lpt == 1 ? "TOVEK_PARPORT_LPT1" : "TOVEK_PARPORT_LPT2";
    if (c.path.empty()) ::unsetenv(variable);
    else ::setenv(variable, c.path.c_str(), 1);
    ::setenv("TOVEK_PARPORT", "ppdev", 1);

    std::string error;
    error = tovek::test::FailureText(tovek::ParallelPortAvailable(c.lpt));
    EXPECT_FALSE(error.empty());
    uint16_t base = c.lpt == 1 ? tovek::kLpt1Base : tovek::kLpt2Base;
    tovek::ParallelShutdown();
    Out32(base, 0x41);
    EXPECT_EQ(Inp32(base + 1), 0xFF);
    for (const std::string& fragment : c.fragments) {
      EXPECT_THAT(error, HasSubstr(fragment));
      EXPECT_THAT(LastErrorText(), HasSubstr(fragment));
    }
    EXPECT_THAT(error, HasSubstr("LPT" + std::to_string(c.lpt)));
  }
}

// A backend name that is none of the three is refused by name.
TEST_F(ParallelPortTest, UnknownBackendRefused) {
  ::setenv("TOVEK_PARPORT", "usb", 1);
  std::string error;
  error = tovek::test::FailureText(tovek::ParallelPortAvailable(1));
  EXPECT_FALSE(error.empty());
  EXPECT_THAT(error, HasSubstr("TOVEK_PARPORT=usb: unknown backend"));
  EXPECT_EQ(Inp32(0x378), 0xFF);
  error = tovek::test::FailureText(tovek::ParallelPortAvailable(3));
  EXPECT_FALSE(error.empty());
  EXPECT_THAT(error, HasSubstr("LPT3"));
}

// Direct port I/O needs privileges an ordinary user does not have. The check
// runs in a child process that drops root first, if it has it.
TEST_F(ParallelPortTest, DirectRefusedWithoutPermission) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    ::setenv("TOVEK_PARPORT", "direct", 1);
    std::string error;
    const tovek::Status available = tovek::ParallelPortAvailable(1);
    const bool granted = static_cast<bool>(available);
    error = tovek::test::FailureText(available);
    uint16_t status = Inp32(0x379);
    std::string report = error + "\n" + LastErrorText() + "\n" + std::to_string(status);
    if (::write(pipeFds[1], report.data(), report.size()) < 0) ::_exit(3);
    ::_exit(granted ? 1 : 0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root privileges here";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "direct I/O was granted to an unprivileged process: " << report;
  // The reason, the same reason for the refused read, and the read's 0xFF.
  std::string reason = report.substr(0, report.find('\n'));
  // Refused for want of privilege, or (in a sandbox) for want of port I/O at all.
  EXPECT_THAT(reason, testing::AnyOf("LPT1: direct port I/O at 0x378-0x37A: ioperm: Operation not permitted"
                                     " (needs root or CAP_SYS_RAWIO)",
                                     "LPT1: direct port I/O at 0x378-0x37A: ioperm: Function not implemented"
                                     " (this kernel offers no port I/O to programs)"));
  EXPECT_EQ(report, reason + "\n" + reason + "\n255");
}

// The plugin backend serves each port with a device made by the library,
// passes it the port number and the config text, and says why when the
// library or its device cannot be had.
TEST_F(ParallelPortTest, PluginDevice) {
  ::setenv("TOVEK_PARPORT", "plugin", 1);
  ::setenv("TOVEK_PARPORT_PLUGIN", PluginPath().c_str(), 1);
  ::setenv("TOVEK_PARPORT_CONFIG", "status=0x5A", 1);
  std::string error;
  ASSERT_TRUE(tovek::test::Succeeded(tovek::ParallelPortAvailable(1)));
  EXPECT_EQ(Inp32(0x379), 0x5A);
  EXPECT_EQ(Inp32(0x279), 0x5A);
  Out32(0x378, 0x3C);
  Out32(0x278, 0x3C);
  Out32(0x37A, 0x0C);
  EXPECT_EQ(Inp32(0x378), 0x3C);
  EXPECT_EQ(Inp32(0x278), 0xC3);  // the test library inverts LPT2's data
  EXPECT_EQ(Inp32(0x37A), 0x0C);
  EXPECT_EQ(LastErrorText(), "");

  // A fresh load after shutdown starts from a fresh device.
  tovek::ParallelShutdown();
  EXPECT_EQ(Inp32(0x378), 0x00);

  ::setenv("TOVEK_PARPORT_CONFIG", "only=2", 1);
  tovek::ParallelShutdown();
  error = tovek::test::FailureText(tovek::ParallelPortAvailable(1));
  EXPECT_FALSE(error.empty());
  EXPECT_THAT(error, HasSubstr(PluginPath() + ": no device for LPT1 (config \"only=2\")"));
  EXPECT_TRUE(tovek::test::Succeeded(tovek::ParallelPortAvailable(2)));
  EXPECT_EQ(Inp32(0x279), 0xDF);

  std::string parallelLibrary = TOVEK_PARALLEL_LIBRARY;
  const std::pair<const char*, std::string> failures[] = {
      {"", "TOVEK_PARPORT_PLUGIN is not set"},
      {"/nonexistent/plugin.so", "/nonexistent/plugin.so: cannot load: "},
      {parallelLibrary.c_str(), parallelLibrary + ": does not export TovekCreateParallelDevice"},
  };
  for (const auto& [path, fragment] : failures) {
    SCOPED_TRACE(path);
    tovek::ParallelShutdown();
    ::setenv("TOVEK_PARPORT_PLUGIN", path, 1);
    error = tovek::test::FailureText(tovek::ParallelPortAvailable(1));
    EXPECT_FALSE(error.empty());
    EXPECT_THAT(error, HasSubstr(fragment));
    EXPECT_EQ(Inp32(0x379), 0xFF);
  }
}

// The handshake every writer shares: the wait ends once the printer is ready,
// after one look with bound 0, and at its bound on the clock; the strobe is
// 0x09 then 0x08 and hands the byte over.
TEST_F(ParallelPortTest, HandshakeWaitsWithinItsBoundAndStrobes) {
  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  FakePrinter printer;
  tovek::AttachParallelDevice(2, &printer);

  printer.busy = true;
  EXPECT_FALSE(tovek::WaitUntilNotBusy(tovek::kLpt2Base, 0));
  EXPECT_EQ(printer.reads.size(), 1u);
  EXPECT_EQ(clock.NowMs(), 0u);
  EXPECT_FALSE(tovek::WaitUntilNotBusy(tovek::kLpt2Base, 2000));
  EXPECT_EQ(clock.NowMs(), 2000u);
  const size_t reads = printer.reads.size();
  EXPECT_LT(reads, 2000u + 300u) << "sleeps between reads once the printer stays busy";

  int readsLeft = 500;
  clock.OnSleep([&](uint64_t) {
    if (--readsLeft == 0) printer.busy = false;
  });
  clock.Set(0);
  EXPECT_TRUE(tovek::WaitUntilNotBusy(tovek::kLpt2Base, 2000));
  EXPECT_LT(clock.NowMs(), 2000u);
  clock.OnSleep(nullptr);
  EXPECT_TRUE(tovek::WaitForStatus(tovek::kLpt2Base, 0x1F, 0x1F, 0));

  printer.writes.clear();
  Out32(tovek::kLpt2Base, 'K');
  tovek::Strobe(tovek::kLpt2Base);
  EXPECT_EQ(printer.received, "K");
  EXPECT_EQ(printer.writes, (std::vector<std::pair<ParallelRegister, uint8_t>>{
                                {tovek::kDataRegister, 'K'}, {tovek::kControlRegister, 0x09},
                                {tovek::kControlRegister, 0x08}}));
}

}  // namespace
