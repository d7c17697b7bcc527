// COM ports lent to programs for their run: real processes lend a port of a
// real ports file, return it, are killed, overlap; the user's own entry comes
// back whatever the order, and only while the entry is still the lender's.
#include "platform/serial/com_map.h"
#include "platform/serial/com_port_loan.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPort = 4;
constexpr char kUsersDevice[] = "/dev/ttyUSB9";

// A process that lends COM4 to its own device and then waits to be told to
// return it or to die without a word.
class Lender {
 public:
  explicit Lender(std::string device) : device_(std::move(device)) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      const char lent = tovek::LendComPort(kPort, device_, "vprinter") ? 'y' : 'n';
      if (::write(fromChild[1], &lent, 1) != 1) _exit(1);
      char order = 0;
      if (::read(toChild[0], &order, 1) != 1) _exit(1);
      if (order == 'r') _exit(tovek::ReturnComPort(kPort, device_) ? 0 : 1);
      ::raise(SIGKILL);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    to_ = toChild[1];
    char lent = 0;
    lent_ = ::read(fromChild[0], &lent, 1) == 1 && lent == 'y';
    ::close(fromChild[0]);
  }
  ~Lender() {
    if (pid_ > 0) End('k');
    if (to_ >= 0) ::close(to_);
  }
  bool Lent() const { return lent_; }
  // 'r': returns the port and exits; 'k': killed (SIGKILL), returns nothing.
  void End(char how) {
    if (::write(to_, &how, 1) != 1) ADD_FAILURE() << "the lender is gone";
    int status = 0;
    ::waitpid(pid_, &status, 0);
    if (how == 'r') {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    pid_ = -1;
  }
  const std::string& Device() const { return device_; }

 private:
  std::string device_;
  pid_t pid_ = -1;
  int to_ = -1;
  bool lent_ = false;
};

// One scenario: steps such as "A+" (A lends), "A-" (A returns), "A!" (A is
// killed), "settle" (a program starts and settles the file), "set" (the user
// points COM4 at /dev/ttyACM0), "hand" (the user edits the entry by hand to
// /dev/ttyACM1), each followed by the device COM4 then has.
struct Step {
  std::string what;
  std::string expected;  // A, B, C for their devices, else a device path
};
struct Scenario {
  const char* name;
  bool userEntry;  // the file has the user's COM4=/dev/ttyUSB9 before
  std::vector<Step> steps;
};

class PortLoans : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ports_ = folder_.Path() / "ports";
    ::setenv("TOVEK_PORTS", ports_.c_str(), 1);
    ::unsetenv(("TOVEK_COM" + std::to_string(kPort)).c_str());
  }
  void TearDown() override { ::unsetenv("TOVEK_PORTS"); }
  std::string Text() {
    std::ifstream in(ports_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  tovek::test::TempFolder folder_{"tovek-loans"};
  fs::path ports_;
};

TEST_P(PortLoans, TheUsersEntryComesBack) {
  const Scenario& scenario = GetParam();
  {
    std::ofstream out(ports_);
    out << "# the bench\nCOM1=/dev/ttyS0\n";
    if (scenario.userEntry) out << "COM4=" << kUsersDevice << "\n";
    out << "COM5=/dev/ttyUSB5\n";
  }
  std::map<char, std::unique_ptr<Lender>> lenders;
  auto device = [&](const std::string& name) {
    return name.size() == 1 ? lenders.at(name[0])->Device() : name;
  };
  for (const Step& step : scenario.steps) {
    SCOPED_TRACE(step.what + "\n" + Text());
    const char who = step.what[0];
    if (step.what.size() == 2 && step.what[1] == '+') {
      lenders[who] = std::make_unique<Lender>(folder_.File(std::string("pts-") + who));
      ASSERT_TRUE(lenders[who]->Lent());
    } else if (step.what.size() == 2) {
      lenders.at(who)->End(step.what[1] == '-' ? 'r' : 'k');
    } else if (step.what == "settle") {
      std::vector<std::string> returned;
      ASSERT_TRUE(tovek::test::Succeeded(tovek::SettleComPortLoans(&returned)));
    } else if (step.what == "set") {
      ASSERT_TRUE(tovek::test::Succeeded(tovek::WriteComPortEntry(kPort, "/dev/ttyACM0")));
    } else if (step.what == "hand") {
      std::string text = Text();
      const size_t at = text.find("\nCOM4=");
      ASSERT_NE(at, std::string::npos);
      text.replace(at + 6, text.find('\n', at + 1) - at - 6, "/dev/ttyACM1");
      std::ofstream(ports_) << text;
    }
    EXPECT_EQ(tovek::ComPortDevice(kPort).value_or(""), device(step.expected));
  }
  // Once every lender has ended and the file is settled, no loan is left and
  // the other entries are as they were.
  for (auto& [name, lender] : lenders) lender.reset();
  ASSERT_TRUE(tovek::test::Succeeded(tovek::SettleComPortLoans()));
  const std::string text = Text();
  EXPECT_EQ(text.find(" lent to "), std::string::npos) << text;
  EXPECT_EQ(text.rfind("# the bench\nCOM1=/dev/ttyS0\n", 0), 0u) << text;
  EXPECT_NE(text.find("COM5=/dev/ttyUSB5\n"), std::string::npos) << text;
}

const std::string kDefault = "/dev/ttyS3";  // COM4 without an entry

INSTANTIATE_TEST_SUITE_P(
    Orders, PortLoans,
    ::testing::Values(
        Scenario{"returned", true, {{"A+", "A"}, {"A-", kUsersDevice}}},
        Scenario{"killed", true, {{"A+", "A"}, {"A!", "A"}, {"settle", kUsersDevice}}},
        Scenario{"killedWithoutAnEntryBefore", false, {{"A+", "A"}, {"A!", "A"}, {"settle", kDefault}}},
        Scenario{"overlapFirstEndsFirst", true, {{"A+", "A"}, {"B+", "B"}, {"A-", "B"}, {"B-", kUsersDevice}}},
        Scenario{"overlapLastEndsFirst", true, {{"A+", "A"}, {"B+", "B"}, {"B-", "A"}, {"A-", kUsersDevice}}},
        Scenario{"threeEndInTheMiddleFirst", true,
                 {{"A+", "A"}, {"B+", "B"}, {"C+", "C"}, {"B-", "C"}, {"C-", "A"}, {"A-", kUsersDevice}}},
        Scenario{"bothKilled", true, {{"A+", "A"}, {"B+", "B"}, {"A!", "B"}, {"B!", "B"}, {"settle", kUsersDevice}}},
        Scenario{"olderKilledNewerRuns", true,
                 {{"A+", "A"}, {"B+", "B"}, {"A!", "B"}, {"settle", "B"}, {"B-", kUsersDevice}}},
        Scenario{"newerKilledOlderRuns", true,
                 {{"A+", "A"}, {"B+", "B"}, {"B!", "B"}, {"settle", "A"}, {"A-", kUsersDevice}}},
        Scenario{"killedLenderSettledByTheNextLender", true, {{"A+", "A"}, {"A!", "A"}, {"B+", "B"}, {"B-", kUsersDevice}}},
        Scenario{"userSetMeanwhile", true, {{"A+", "A"}, {"set", "/dev/ttyACM0"}, {"A-", "/dev/ttyACM0"}}},
        Scenario{"editedByHandThenKilled", true,
                 {{"A+", "A"}, {"hand", "/dev/ttyACM1"}, {"A!", "/dev/ttyACM1"}, {"settle", "/dev/ttyACM1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The records are comments to other readers of the map; a settled text keeps
// every line that is not a loan of an ended holder, and text that only looks
// like a record is left alone.
TEST(PortLoanText, OnlyEndedLoansChangeTheText) {
  const std::string text =
      "# COM4 lent to vprinter on /dev/pts/7 (pid 77, start 5, boot b1); before it: COM4=/dev/ttyUSB9\n"
      "COM4=/dev/pts/7\n"
      "# COM2 lent to vprinter on /dev/pts/8 (pid 78, start 6, boot b1); before it: no entry\n"
      "COM2=/dev/pts/8\n"
      "# COM3 lent to someone (a note of the user's)\n"
      "COM3=/dev/ttyUSB3\n";
  std::vector<std::string> returned;
  EXPECT_EQ(tovek::SettleComPortLoansText(text, [](const tovek::LoanHolder&) { return true; }, &returned), text);
  EXPECT_TRUE(returned.empty());
  const std::string settled = tovek::SettleComPortLoansText(
      text, [](const tovek::LoanHolder& h) { return h.pid != 77 && h.pid != 78; }, &returned);
  EXPECT_EQ(settled, "COM4=/dev/ttyUSB9\n# COM3 lent to someone (a note of the user's)\nCOM3=/dev/ttyUSB3\n");
  EXPECT_EQ(returned, (std::vector<std::string>{
                          "COM4: vprinter (pid 77) has ended; COM4=/dev/ttyUSB9 is back",
                          "COM2: vprinter (pid 78) has ended; COM2 has no entry again",
                      }));
}

TEST(PortLoanHolder, ThisProcessRunsAChildThatEndedDoesNot) {
  const tovek::LoanHolder self = tovek::ThisProcess();
  EXPECT_TRUE(tovek::HolderRuns(self));
  tovek::LoanHolder otherBoot = self;
  otherBoot.boot = "another-boot";
  EXPECT_FALSE(tovek::HolderRuns(otherBoot));
  tovek::LoanHolder reused = self;
  reused.start += 1;  // the same number, a later process
  EXPECT_FALSE(tovek::HolderRuns(reused));
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  tovek::LoanHolder ended = self;
  ended.pid = child;
  EXPECT_FALSE(tovek::HolderRuns(ended));
}

}  // namespace
