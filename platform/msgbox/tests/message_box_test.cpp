// Message boxes without a window toolkit: the standard-error presenter and
// presenters installed by the host.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/msgbox/message_box.h"
#include "platform/testing/temp_folder.h"

namespace {

using tovek::MessageBoxRequest;
using tovek::MessageButtons;
using tovek::MessageIcon;
using tovek::MessageResult;

// The C library's descriptor calls, as each platform names them.
#if defined(_WIN32)
int OpenForWriting(const std::string& path) {
  return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
}
int Dup(int fd) { return ::_dup(fd); }
int Dup2(int from, int to) { return ::_dup2(from, to); }
int Close(int fd) { return ::_close(fd); }
#else
int OpenForWriting(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
int Dup(int fd) { return ::dup(fd); }
int Dup2(int from, int to) { return ::dup2(from, to); }
int Close(int fd) { return ::close(fd); }
#endif

// Sends this process's standard error to a temporary file for a scope.
class CapturedStderr {
 public:
  CapturedStderr() : path_(dir_.File("stderr.txt")) {
    const int fd = OpenForWriting(path_);
    EXPECT_GE(fd, 0);
    std::fflush(stderr);
    saved_ = Dup(2);
    Dup2(fd, 2);
    Close(fd);
  }
  ~CapturedStderr() { Restore(); }
  // Ends the capture and returns what was written.
  std::string Text() {
    Restore();
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    Dup2(saved_, 2);
    Close(saved_);
    saved_ = -1;
  }
  tovek::test::TempFolder dir_;
  std::string path_;
  int saved_ = -1;
};

class MessageBoxTest : public ::testing::Test {
 protected:
  void TearDown() override { tovek::SetMessagePresenter({}); }
};

MessageBoxRequest Request(std::string text, std::string caption, MessageButtons buttons, int defaultButton = 0,
                          MessageIcon icon = MessageIcon::None) {
  MessageBoxRequest request;
  request.text = std::move(text);
  request.caption = std::move(caption);
  request.buttons = buttons;
  request.defaultButton = defaultButton;
  request.icon = icon;
  return request;
}

// Without a presenter each box is one line on standard error, answered at
// once with the default button of its set.
TEST_F(MessageBoxTest, StandardErrorAnswersDefaultButton) {
  struct Case {
    MessageBoxRequest request;
    MessageResult answer;
    std::string line;
  };
  const Case cases[] = {
      {Request("Download Finish !!", "Kestrova", MessageButtons::Ok), MessageResult::Ok,
       "Kestrova: Download Finish !! [OK] -> OK"},
      {Request("Start download?", "Download", MessageButtons::OkCancel), MessageResult::Ok,
       "Download: Start download? [OK/Cancel] -> OK"},
      {Request("Start download?", "Download", MessageButtons::OkCancel, 1), MessageResult::Cancel,
       "Download: Start download? [OK/Cancel] -> Cancel"},
      {Request("Replace?", "Logo", MessageButtons::YesNo, 1, MessageIcon::Question), MessageResult::No,
       "Logo: Replace? [Yes/No] -> No"},
      {Request("Save?", "Logo", MessageButtons::YesNoCancel, 2), MessageResult::Cancel,
       "Logo: Save? [Yes/No/Cancel] -> Cancel"},
      {Request("Cover open", "TOVEKPTR", MessageButtons::RetryCancel, 0, MessageIcon::Warning), MessageResult::Retry,
       "TOVEKPTR: Cover open [Retry/Cancel] -> Retry"},
      {Request("Paper out", "TOVEKPTR", MessageButtons::AbortRetryIgnore, 2), MessageResult::Ignore,
       "TOVEKPTR: Paper out [Abort/Retry/Ignore] -> Ignore"},
      {Request("Paper out", "TOVEKPTR", MessageButtons::AbortRetryIgnore, 1), MessageResult::Retry,
       "TOVEKPTR: Paper out [Abort/Retry/Ignore] -> Retry"},
      // A default beyond the set is its first button.
      {Request("x", "c", MessageButtons::YesNo, 2), MessageResult::Yes, "c: x [Yes/No] -> Yes"},
      {Request("x", "c", MessageButtons::OkCancel, -1), MessageResult::Ok, "c: x [OK/Cancel] -> OK"},
      // Line breaks do not break the line.
      {Request("line one\r\nline two\nthree", "Two\nlines", MessageButtons::Ok), MessageResult::Ok,
       "Two lines: line one line two three [OK] -> OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tovek::DefaultAnswer(c.request), c.answer);
    CapturedStderr captured;
    EXPECT_EQ(tovek::ShowMessageBox(c.request), c.answer);
    EXPECT_EQ(captured.Text(), c.line + "\n");
  }
}

// An installed presenter sees every box with all its fields, from every
// thread, and its answer is the caller's; nothing reaches standard error.
// Emptying the presenter brings the standard-error line back.
TEST_F(MessageBoxTest, PresenterSeesEveryRequest) {
  std::mutex mutex;
  std::vector<MessageBoxRequest> seen;
  auto previous = tovek::SetMessagePresenter([&](const MessageBoxRequest& request) {
    std::lock_guard lock(mutex);
    seen.push_back(request);
    return tovek::ButtonsOf(request.buttons).back();
  });
  EXPECT_FALSE(previous);

  CapturedStderr captured;
  constexpr int kThreads = 4, kBoxes = 50;
  std::vector<std::thread> threads;
  std::atomic<int> wrongAnswers = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrongAnswers] {
      for (int i = 0; i < kBoxes; ++i) {
        auto buttons = static_cast<MessageButtons>(i % 6);
        MessageResult answer = tovek::ShowMessageBox(std::to_string(t * kBoxes + i), "caption " + std::to_string(t),
                                                     buttons, static_cast<MessageIcon>(i % 5));
        if (answer != tovek::ButtonsOf(buttons).back()) ++wrongAnswers;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(captured.Text(), "");
  EXPECT_EQ(wrongAnswers, 0);

  ASSERT_EQ(seen.size(), size_t{kThreads * kBoxes});
  std::vector<bool> present(kThreads * kBoxes, false);
  for (const MessageBoxRequest& request : seen) {
    int n = std::stoi(request.text);
    ASSERT_TRUE(n >= 0 && n < kThreads * kBoxes) << request.text;
    present[n] = true;
    EXPECT_EQ(request.caption, "caption " + std::to_string(n / kBoxes));
    EXPECT_EQ(request.buttons, static_cast<MessageButtons>(n % kBoxes % 6));
    EXPECT_EQ(request.icon, static_cast<MessageIcon>(n % kBoxes % 5));
  }
  EXPECT_EQ(std::count(present.begin(), present.end(), false), 0);

  EXPECT_TRUE(tovek::SetMessagePresenter({}));
  CapturedStderr again;
  EXPECT_EQ(tovek::ShowMessageBox("back", "on stderr", MessageButtons::YesNo), MessageResult::Yes);
  EXPECT_EQ(again.Text(), "on stderr: back [Yes/No] -> Yes\n");
}

// Presenters replaced while other threads show boxes: every box is answered
// by one presenter or the other, and a presenter may replace itself.
TEST_F(MessageBoxTest, InstallWhileShowing) {
  std::atomic<int> byYes = 0, byNo = 0;
  // Each presenter owns heap state, so one freed while it still runs is caught
  // by the address sanitizer.
  auto presenter = [](std::atomic<int>& count, MessageResult answer) -> tovek::MessagePresenter {
    return [&count, answer, state = std::vector<int>(64, 1)](const MessageBoxRequest&) {
      int sum = 0;
      for (int v : state) sum += v;
      ++count;
      return sum == 64 ? answer : MessageResult::Abort;
    };
  };
  tovek::MessagePresenter sayYes = presenter(byYes, MessageResult::Yes);
  tovek::MessagePresenter sayNo = presenter(byNo, MessageResult::No);
  tovek::SetMessagePresenter(sayYes);
  std::atomic<bool> stop = false;
  std::atomic<int> answered = 0, wrong = 0;
  std::vector<std::thread> showers;
  for (int t = 0; t < 3; ++t) {
    showers.emplace_back([&] {
      while (!stop) {
        MessageResult answer = tovek::ShowMessageBox("?", "c", MessageButtons::YesNo);
        if (answer != MessageResult::Yes && answer != MessageResult::No) ++wrong;
        ++answered;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) tovek::SetMessagePresenter(i % 2 ? sayYes : sayNo);
  stop = true;
  for (auto& thread : showers) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(byYes + byNo, answered);

  // A presenter that installs its successor while it runs does not deadlock.
  tovek::SetMessagePresenter([&](const MessageBoxRequest& request) {
    tovek::SetMessagePresenter(sayNo);
    return tovek::DefaultAnswer(request);
  });
  EXPECT_EQ(tovek::ShowMessageBox("first", "c", MessageButtons::YesNo), MessageResult::Yes);
  EXPECT_EQ(tovek::ShowMessageBox("second", "c", MessageButtons::YesNo), MessageResult::No);
}

}  // namespace
