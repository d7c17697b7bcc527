// The serial layer on Windows against the virtual printer: a Linux program on
// a pseudo-terminal that Wine maps as a COM port, and the same printer on a
// TCP port of this machine (scripts/wine-test starts both and names them in
// TOVEK_TEST_COM_DEVICE and TOVEK_TEST_TCP_DEVICE, their captures in
// TOVEK_TEST_COM_CAPTURE and TOVEK_TEST_TCP_CAPTURE, the answer to a status
// request in TOVEK_TEST_STATUS).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/com_map.h"
#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"

namespace {

using tovek::test::FailureText;
using tovek::test::Succeeded;

using Bytes = std::vector<uint8_t>;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Opens with settings as the setup tool writes them ("115200,n,8,1").
tovek::Status OpenAt(tovek::SerialLine& line, const std::string& device, std::string_view settings) {
  const auto parsed = tovek::ParseLineSettings(settings);
  if (!parsed) return parsed.error();
  return line.Open(device, *parsed);
}

std::string ReadCapture(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The printer's answer to DLE EOT 1 over an open line.
std::optional<uint8_t> AskStatus(tovek::SerialLine& line) {
  const Bytes request = {0x10, 0x04, 0x01};
  if (!line.Write(request, 2000)) return std::nullopt;
  if (line.WaitForInput(3000) == 0) return std::nullopt;
  uint8_t answer = 0;
  if (line.ReadWaiting({&answer, 1}) != 1) return std::nullopt;
  return answer;
}

struct Printer {
  const char* name;
  const char* device;   // the variables that name them
  const char* capture;
};

class PrinterLine : public ::testing::TestWithParam<Printer> {
 protected:
  void SetUp() override {
    device_ = Env(GetParam().device);
    capture_ = Env(GetParam().capture);
    ASSERT_FALSE(device_.empty()) << GetParam().device << " is not set: run the suite through scripts/wine-test";
    status_ = static_cast<uint8_t>(std::stoi(Env("TOVEK_TEST_STATUS"), nullptr, 0));
  }
  std::string device_;
  std::string capture_;
  uint8_t status_ = 0;
};

TEST_P(PrinterLine, TheStatusRequestIsAnswered) {
  tovek::SerialLine line;
  ASSERT_TRUE(Succeeded(OpenAt(line, device_, "115200,n,8,1")));
  ASSERT_TRUE(line.BaudInForce().has_value());
  EXPECT_EQ(*line.BaudInForce(), 115200u);
  EXPECT_EQ(AskStatus(line), status_);
  EXPECT_TRUE(Succeeded(line.Drain(1000)));
  EXPECT_EQ(line.WaitForInput(50), 0u) << "one answer to one request";
}

// Every byte value reaches the printer as it was written.
TEST_P(PrinterLine, EveryByteValueCrossesUnchanged) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const size_t before = ReadCapture(capture_).size();
  tovek::SerialLine line;
  ASSERT_TRUE(Succeeded(OpenAt(line, device_, "19200,n,8,1")));
  ASSERT_TRUE(Succeeded(line.Write(all, 2000)));
  ASSERT_TRUE(Succeeded(line.Drain(2000)));
  std::string capture;
  for (int i = 0; i < 400 && (capture = ReadCapture(capture_)).size() < before + all.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(capture.size(), before + all.size());
  EXPECT_EQ(capture.substr(before, all.size()), std::string(all.begin(), all.end()));
}

INSTANTIATE_TEST_SUITE_P(Windows, PrinterLine,
                         ::testing::Values(Printer{"com_port", "TOVEK_TEST_COM_DEVICE", "TOVEK_TEST_COM_CAPTURE"},
                                           Printer{"network", "TOVEK_TEST_TCP_DEVICE", "TOVEK_TEST_TCP_CAPTURE"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsSerialLine, APortHeldOrMissingIsRefusedByName) {
  const std::string device = Env("TOVEK_TEST_COM_DEVICE");
  ASSERT_FALSE(device.empty());
  tovek::SerialLine first, second;
  ASSERT_TRUE(Succeeded(OpenAt(first, device, "9600,n,8,1")));
  EXPECT_EQ(FailureText(OpenAt(second, device, "9600,n,8,1")), device + ": in use by another program");
  first.Close();
  EXPECT_TRUE(Succeeded(OpenAt(second, device, "9600,n,8,1")));

  tovek::SerialLine missing;
  EXPECT_EQ(FailureText(OpenAt(missing, "\\\\.\\COM199", "9600,n,8,1")), "\\\\.\\COM199: no such device");
  const auto badParity = tovek::ParseLineSettings("9600,q,8,1");
  ASSERT_FALSE(badParity);
  EXPECT_NE(badParity.error().Text().find("parity must be n, e, o, m or s"), std::string::npos)
      << badParity.error().Text();
}

TEST(WindowsComMap, PortsAreTheSystemsUnlessTheEnvironmentNamesAnother) {
  EXPECT_EQ(tovek::ComPortDevice("COM7"), std::optional<std::string>("\\\\.\\COM7"));
  EXPECT_EQ(tovek::ComPortDevice(" com 12 "), std::optional<std::string>("\\\\.\\COM12"));
  EXPECT_EQ(tovek::ComPortDevice(0), std::nullopt);
  EXPECT_EQ(tovek::ComPortDevice(256), std::nullopt);
  _putenv_s("TOVEK_COM7", "tcp://127.0.0.1:9100");
  EXPECT_EQ(tovek::ComPortDevice(7), std::optional<std::string>("tcp://127.0.0.1:9100"));
  _putenv_s("TOVEK_COM7", "");
}

}  // namespace
