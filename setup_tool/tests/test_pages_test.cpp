// The test page buttons over the serial link (the virtual printer on a real
// pseudo-terminal) and the parallel link (a register-level parallel printer
// attached in-process to the register layer).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "platform/parallel/parallel_port.h"
#include "platform/time/tick.h"
#include "setup_tool/settings/test_pages.h"
#include "setup_tool/tests/job_fixture.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

// The port number used twice: the virtual printer is set up on it and the serial selection names
// it. The two have to agree, or serial sends would not reach the printer the tests read back from.
constexpr int kPort = 4;

// The printer's side of the parallel registers: busy for the first status
// reads, takes a byte on each strobe and records every register write.
class ParallelPrinter : public tovek::ParallelDevice {
 public:
  // busyReads counts the status reads answered busy before the printer turns ready; busyForever
  // overrides the count, so the printer never does.
  explicit ParallelPrinter(int busyReads = 0, bool busyForever = false)
      : busyReads_(busyReads), busyForever_(busyForever) {}
  uint8_t ReadRegister(tovek::ParallelRegister reg) override {
    std::lock_guard lock(mutex_);
    // Reads of the other registers return 0 and don't use up the busy count.
    if (reg != tovek::kStatusRegister) return 0;
    // With busyReads 3, the first three status reads return 0x18 and the fourth returns 0x98, the
    // same value with bit 7 set: ready.
    if (busyForever_ || busyReads_ > 0) {
      --busyReads_;
      return 0x18;  // bit 7 clear: busy
    }
    return 0x98;
  }
  void WriteRegister(tovek::ParallelRegister reg, uint8_t value) override {
    std::lock_guard lock(mutex_);
    // Writes are logged in order without being judged here; Bytes() checks the sequence
    // afterwards.
    writes_.push_back({reg, value});
  }
  // The bytes strobed in, checking that every data write is followed by the
  // control writes 0x09 then 0x08 and nothing else.
  std::vector<uint8_t> Bytes(bool* wellFormed) {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> bytes;
    *wellFormed = writes_.size() % 3 == 0;
    // Each sent byte takes three log entries, so six writes give two bytes. With seven, the size
    // test already clears wellFormed, and the bound on i + 2 stops the last, partial group from
    // being read past the end.
    for (size_t i = 0; i < writes_.size(); i += 3) {
      const bool ok = i + 2 < writes_.size() && writes_[i].first == tovek::kDataRegister &&
                      writes_[i + 1] == std::pair{tovek::kControlRegister, uint8_t{0x09}} &&
                      writes_[i + 2] == std::pair{tovek::kControlRegister, uint8_t{0x08}};
      if (!ok) *wellFormed = false;
      // The value is kept even from a malformed group, so a caller has to check wellFormed as well
      // as the bytes.
      bytes.push_back(writes_[i].second);
    }
    return bytes;
  }
  // Counts register writes, not bytes: callers divide by 3 to get the bytes sent.
  size_t Writes() {
    std::lock_guard lock(mutex_);
    return writes_.size();
  }

 private:
  std::mutex mutex_;
  int busyReads_;
  bool busyForever_;
  std::vector<std::pair<tovek::ParallelRegister, uint8_t>> writes_;
};

class TestPages : public JobFixture, public ::testing::WithParamInterface<tovek::test::PrinterLine> {
 protected:
  TestPages() : JobFixture(tovek::test::VirtualPrinterOptions::OnComPort(kPort, GetParam())) {}
  void SetUp() override {
    JobFixture::SetUp();
    serial.SPort = kPort;
    // lpt keeps its default here, and the tests that don't set it expect their traffic on the
    // device attached as port 1.
    parallel.kind = LinkKind::Parallel;
  }
  void TearDown() override {
    // The attached printers are local variables of the test bodies, so both ports are reset here;
    // a pointer left behind would lead the next test to a destroyed object.
    tovek::AttachParallelDevice(1, nullptr);
    tovek::AttachParallelDevice(2, nullptr);
  }
  JobResult Send(const LinkSelection& selection, std::string_view file) {
    // The link lives for this one send, so the tests' checks that the port is closed run after it
    // has been destroyed.
    PrinterLink link(comm, selection, ui);
    return SendTestPageFile(link, root, file);
  }
  JobResult SelfTest(const LinkSelection& selection) {
    PrinterLink link(comm, selection, ui);
    return SendSelfTestPage(link);
  }

  LinkSelection serial;
  LinkSelection parallel;
};

INSTANTIATE_TEST_SUITE_P(Lines, TestPages, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(TestPages, EveryButtonSendsExactlyItsShippedFileOverBothLinks) {
  ParallelPrinter lpt2(/*busyReads=*/3);
  tovek::AttachParallelDevice(2, &lpt2);
  // lpt counts from 0 while AttachParallelDevice counts from 1, so 1 selects the printer attached
  // as port 2.
  parallel.lpt = 1;
  size_t serialTotal = 0;
  std::vector<uint8_t> allFiles;
  for (const TestPageButton& button : kTestPageButtons) {
    SCOPED_TRACE(std::string(button.control));
    const std::vector<uint8_t> file = ReadBytes(root.Resolve(button.file));
    // The assertion also guards the read of file[0] below, which an empty vector would not allow.
    ASSERT_GT(file.size(), 8u) << "shipped test page missing";
    EXPECT_EQ(file[0], 0x1B) << "starts with an ESC/POS command";
    ASSERT_EQ(Send(serial, button.file), Done());
    // The capture is not cleared between buttons, so the wait is for the running total: files of
    // 100 and 50 bytes would wait for 100, then 150. The comparison then looks at the tail of the
    // capture only.
    serialTotal += file.size();
    ASSERT_TRUE(printer.WaitForBytes(serialTotal));
    const auto received = printer.Captured();
    EXPECT_TRUE(std::equal(file.begin(), file.end(), received.end() - long(file.size())));
    EXPECT_FALSE(comm.PortOpen());
    ASSERT_EQ(Send(parallel, button.file), Done());
    allFiles.insert(allFiles.end(), file.begin(), file.end());
  }
  EXPECT_FALSE(printer.WaitForBytes(serialTotal + 1, 50)) << "nothing before or after the files";
  bool wellFormed = false;
  // The parallel log covers the whole loop, so it has to equal all the files joined in button
  // order.
  EXPECT_EQ(lpt2.Bytes(&wellFormed), allFiles);
  EXPECT_TRUE(wellFormed) << "each byte: data, control 0x09, control 0x08";
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_P(TestPages, FileEdgeCases) {
  ParallelPrinter lpt1;
  tovek::AttachParallelDevice(1, &lpt1);
  struct Case {
    const char* name;
    size_t size;  // bytes in the file; SIZE_MAX: no file
    // A null link stands for the blank port entry, the copy of serial with SPort 0 made below.
    const LinkSelection* link;
    FailureKind kind;
    // Bytes expected over both links together.
    size_t sent;
    const char* message;
  };
  const Case cases[] = {
      {"missing file is created empty, sends nothing", SIZE_MAX, &serial, FailureKind::None, 0, nullptr},
      {"empty file sends nothing", 0, &parallel, FailureKind::None, 0, nullptr},
      {"a full test buffer is sent whole", kTestBufferSize, &parallel, FailureKind::None, kTestBufferSize, nullptr},
      {"a file larger than the test buffer is refused", kTestBufferSize + 1, &parallel, FailureKind::File, 0,
       "larger than the test buffer"},
      {"blank port entry", 16, nullptr, FailureKind::NoPort, 0, "Please Choose the com port !"},
  };
  LinkSelection blank = serial;
  blank.SPort = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages pile up in ui, so it is reset for the one-message check to hold per case.
    ui = RecordingUi();
    // The case's index in the array gives each case a file name of its own, case0.p onwards.
    const std::string name = std::string("C:\\Kestrova\\testpage\\case") + std::to_string(&c - cases) + ".p";
    std::vector<uint8_t> content;
    if (c.size != SIZE_MAX) {
      content.resize(c.size);
      // The pattern runs 3, 10, 17 and wraps at 256; as 7 is odd, no value recurs within 256
      // bytes, so a shifted or dropped byte shows.
      for (size_t i = 0; i < c.size; ++i) content[i] = uint8_t(i * 7 + 3);
      WriteBytes(root.Resolve(name), content);
    }
    // Both printers live through all the cases, so each case is measured as a difference from
    // these counts.
    const size_t before = lpt1.Writes();
    const size_t serialBefore = printer.CapturedCount();
    EXPECT_EQ(Send(c.link ? *c.link : blank, name).kind, c.kind);
    // For the missing file, this shows that the send itself created it.
    EXPECT_TRUE(std::filesystem::exists(root.Resolve(name)));
    if (c.link == &serial) printer.WaitForBytes(serialBefore + c.sent);
    EXPECT_EQ((lpt1.Writes() - before) / 3 + (printer.CapturedCount() - serialBefore), c.sent);
    if (c.message) {
      ASSERT_EQ(ui.Texts().size(), 1u);
      EXPECT_NE(ui.Texts()[0].find(c.message), std::string::npos) << ui.Texts()[0];
    } else {
      EXPECT_TRUE(ui.Texts().empty());
    }
    EXPECT_FALSE(comm.PortOpen());
  }
  bool wellFormed = false;
  // Only the full-buffer case writes to the parallel port, so the log of the whole test is that
  // one file, and its last byte shows the end was not cut off.
  const auto bytes = lpt1.Bytes(&wellFormed);
  EXPECT_TRUE(wellFormed);
  ASSERT_EQ(bytes.size(), kTestBufferSize);
  EXPECT_EQ(bytes[kTestBufferSize - 1], uint8_t((kTestBufferSize - 1) * 7 + 3));
}

TEST_P(TestPages, FileThatCannotBeOpenedIsNamedAndNothingIsSent) {
  // A folder where the file should be: neither readable as a file nor creatable.
  const std::string name = "C:\\Kestrova\\testpage\\rec3.p";
  // The shipped file has to go first, since a directory can't be created over a regular file.
  std::filesystem::remove(root.Resolve(name));
  std::filesystem::create_directories(root.Resolve(name));
  EXPECT_EQ(Send(serial, name).kind, FailureKind::File);
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_EQ(ui.Texts()[0], root.Resolve(name).string() + ": " + std::strerror(EISDIR));
  EXPECT_FALSE(comm.PortOpen());
  EXPECT_FALSE(printer.WaitForBytes(1, 50));
}

// Sending needs read access only: a page that may not be written is sent
// whole (a missing page is still created empty, above).
TEST_P(TestPages, ReadOnlyPageIsSent) {
  const std::string name = "C:\\Kestrova\\testpage\\rec4.p";
  const std::vector<uint8_t> page = ReadBytes(root.Resolve(name));
  ASSERT_FALSE(page.empty());
  ASSERT_EQ(chmod(root.Resolve(name).c_str(), 0444), 0);
  const ScopedFilePermissions permissions;
  EXPECT_EQ(Send(serial, name), Done());
  ASSERT_TRUE(printer.WaitForBytes(page.size()));
  EXPECT_EQ(printer.Captured(), page);
  EXPECT_TRUE(ui.Texts().empty()) << ::testing::PrintToString(ui.Texts());
}

TEST_P(TestPages, ParallelPrinterThatStaysBusyStopsTheSendWithAMessage) {
  ParallelPrinter stuck(0, /*busyForever=*/true);
  tovek::AttachParallelDevice(1, &stuck);
  EXPECT_EQ(Send(parallel, kTestPageButtons[0].file).kind, FailureKind::Stalled);
  // No register was written at all: the busy status held back even the first data byte.
  EXPECT_EQ(stuck.Writes(), 0u);
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_NE(ui.Texts()[0].find("LPT1"), std::string::npos) << ui.Texts()[0];
  EXPECT_GE(clock.NowMs(), kParallelBusyLimitMs);
}

TEST_P(TestPages, SelfTestSendsEsc88OnSerialOnly) {
  ParallelPrinter lpt1;
  tovek::AttachParallelDevice(1, &lpt1);
  EXPECT_EQ(SelfTest(serial), Done());
  ASSERT_TRUE(printer.WaitForBytes(2));
  EXPECT_EQ(printer.Captured(), (std::vector<uint8_t>{0x1B, 0x88}));
  EXPECT_FALSE(comm.PortOpen());

  // The earlier capture of two bytes also serves the checks below: neither this call nor the blank
  // port may add a third.
  EXPECT_EQ(SelfTest(parallel), Failure(FailureKind::NothingDone));
  EXPECT_EQ(lpt1.Writes(), 0u);
  EXPECT_TRUE(ui.Texts().empty()) << "the parallel link does nothing and shows nothing";

  LinkSelection blank = serial;
  blank.SPort = 0;
  EXPECT_EQ(SelfTest(blank), Shown(FailureKind::NoPort, "Please Choose the com port !"));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Please Choose the com port !"});
  EXPECT_FALSE(printer.WaitForBytes(3, 50));
}

// A button is found by its full control name or without the "test_" prefix, and letter case
// doesn't matter: "bitmap" finds "test_BitMap". An unknown name gives null.
TEST(TestPageButtons, NamesFindTheirButtons) {
  EXPECT_EQ(FindTestPageButton("test_barcode")->file, "C:\\Kestrova\\testpage\\barpic-a.p");
  EXPECT_EQ(FindTestPageButton("bitmap")->control, "test_BitMap");
  EXPECT_EQ(FindTestPageButton("nothing"), nullptr);
}

}  // namespace
}  // namespace kestrova::test
