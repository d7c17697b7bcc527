// The virtual printer over a real pseudo-terminal, driven through our serial
// layer exactly as the setup tool and the service object drive a printer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include "platform/base/programming_key.h"
#include "platform/serial/com_map.h"
#include "platform/serial/serial_line.h"
#include "platform/time/tick.h"
#include "simulator/fixture/virtual_printer.h"

namespace tovek {
namespace {

using Bytes = std::vector<uint8_t>;
using test::VirtualPrinter;
using test::VirtualPrinterOptions;

// The host's end of the line.
class Host {
 public:
  explicit Host(const std::string& device) {
    EXPECT_TRUE(line_.Open(device, "115200,n,8,1")) << line_.LastError();
  }
  void Send(const Bytes& bytes) { ASSERT_EQ(line_.Write(bytes), bytes.size()); }
  void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }
  // Collects answers until `count` bytes have come or `ms` of real time passed.
  Bytes Read(size_t count, uint32_t ms = 2000) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      uint8_t buf[256];
      size_t n = line_.ReadWaiting(buf);
      got.insert(got.end(), buf, buf + n);
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }
  // Sends and expects exactly `answer` back, nothing more within a short while.
  Bytes Ask(const Bytes& bytes, size_t expected, uint32_t ms = 2000) {
    Send(bytes);
    Bytes got = Read(expected, ms);
    Bytes extra = Read(1, 30);
    got.insert(got.end(), extra.begin(), extra.end());
    return got;
  }
  SerialLine& Line() { return line_; }

 private:
  SerialLine line_;
};

Bytes Entry(uint8_t function, const std::string& key = kDefaultProgrammingKey) {
  Bytes b(2 + key.size());
  b[0] = 0x1C;
  b[1] = function;
  std::copy(key.begin(), key.end(), b.begin() + 2);
  return b;
}

[[maybe_unused]] Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

class VprinterSerialTest : public test::VirtualPrinterFixture {
 protected:
  Host host{printer.DevicePath()};
};

// Single commands and their one-byte answers (or none).
TEST_F(VprinterSerialTest, AnswersRealTimeStatusPrinterIdAndNothingElse) {
  struct Case {
    const char* what;
    Bytes send;
    Bytes answer;
  } cases[] = {
      {"DLE EOT 1", {0x10, 0x04, 0x01}, {0x16}},
      {"GS I 1", {0x1D, 0x49, 0x01}, {0x20}},
      {"text and cut answer nothing", {'H', 'i', 0x0A, 0x1D, 0x56, 0x42, 0x00}, {}},
      {"a barcode whose data holds command bytes", {0x1D, 0x6B, 0x49, 0x05, 0x7B, 0x42, 0x10, 0x04, 0x01}, {}},
      {"DLE EOT 1 after the barcode", {0x10, 0x04, 0x01}, {0x16}},
      {"FS C6 with a wrong key", Entry(0xC6, "ABCDEABCDE"), {0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host.Ask(c.send, c.answer.size()), c.answer);
  }
  printer.SetStatus(0x1E);
  EXPECT_EQ(host.Ask({0x10, 0x04, 0x01}, 1), Bytes{0x1E});
}

// The settings download: 0xAA after the key, after each flash3 byte and after
// record bytes 1 to 11; the 13 record bytes are then stored.
TEST_F(VprinterSerialTest, SettingsDownloadIsAnsweredStepByStepAndStored) {
  EXPECT_EQ(host.Ask(Entry(0xC6), 1), Bytes{0xAA});
  const Bytes flash3{0x5A, 0xA5};
  const Bytes record{2, 3, 1, 1, 0, 0, 0, 4, 0, 1, 2, 0x77, 0x02};  // bytes 1..13
  for (uint8_t b : flash3) EXPECT_EQ(host.Ask({b}, 1), Bytes{0xAA});
  for (size_t n = 1; n <= 13; ++n) {
    SCOPED_TRACE("record byte " + std::to_string(n));
    EXPECT_EQ(host.Ask({record[n - 1]}, n <= 11 ? 1 : 0), n <= 11 ? Bytes{0xAA} : Bytes{});
  }
  auto state = printer.State();
  ASSERT_EQ(state.settingsRecord.size(), 14u);
  EXPECT_EQ(Bytes(state.settingsRecord.begin() + 1, state.settingsRecord.end()), record);
  EXPECT_EQ(state.flash3, flash3);
  // Afterwards the printer is back to normal commands.
  EXPECT_EQ(host.Ask({0x10, 0x04, 0x01}, 1), Bytes{0x16});

  // The capture holds every byte in order, in memory and in the capture file.
  Bytes sent = Entry(0xC6);
  sent.insert(sent.end(), flash3.begin(), flash3.end());
  sent.insert(sent.end(), record.begin(), record.end());
  sent.insert(sent.end(), {0x10, 0x04, 0x01});
  EXPECT_EQ(printer.Captured(), sent);
  std::ifstream file(printer.CapturePath(), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), sent);
}

}  // namespace
}  // namespace tovek
