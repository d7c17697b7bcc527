// The kestrova program as a real process: its options, its refusal to start
// without a display, and the seeding of the data root before the window opens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/raw_file.h"
#include "platform/testing/temp_folder.h"

// Runs the program as a child process and judges it by what can be seen from outside: exit code,
// captured output and files on disk. A helper class builds the child's argument list and
// environment, spawns it with its standard streams redirected, and polls for its end. One test
// walks a table of command lines that must end by themselves with a given code. The other waits
// for a file to appear as the sign of a finished start-up, then ends the program with a signal and
// compares the data folders.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using tovek::test::TempFolder;

std::string ReadText(const fs::path& file) { return tovek::ReadFileText(file); }

// Makes the parent folders first, so a test can name a nested path directly. Binary mode keeps
// control bytes such as 0x0D as they are.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// One run of bin/kestrova with its output in files. Environment changes:
// a value sets the variable, nullopt removes it.
class Kestrova {
 public:
  // The folder must already exist, since the spawn only creates the two output files in it. Runs
  // that share a folder truncate each other's output, so read Out() and Err() before starting the
  // next one.
  Kestrova(const fs::path& folder, std::vector<std::string> args,
           const std::map<std::string, std::optional<std::string>>& env)
      : out_(folder / "stdout"), err_(folder / "stderr") {
    // Going through a map lets a change replace an inherited variable instead of adding a second
    // entry with the same name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq) vars[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : env) {
      if (value) {
        vars[name] = *value;
      } else {
        vars.erase(name);
      }
    }
    for (const auto& [name, value] : vars) envText_.push_back(name + "=" + value);
    const char* bin = std::getenv("TOVEK_BIN");
    args.insert(args.begin(), std::string(bin ? bin : ".") + "/kestrova");
    args_ = std::move(args);

    // These arrays hold bare pointers into args_ and envText_, so both vectors must be complete by
    // now: a later push_back could move the strings. Each array ends with the null pointer that
    // exec expects.
    std::vector<char*> argv, envp;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns an error number rather than setting errno, and pid_ can't be relied on
    // after a failure, hence the explicit -1 that Started() tests.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Kestrova() {
    // A child already reaped by Wait() is left alone, because its process id may since belong to
    // another process. Otherwise it is killed and reaped, so a failed assertion leaves neither a
    // running program nor a zombie.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // The exit code, or nothing if the program still runs after timeoutMs.
  std::optional<int> Wait(int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Once the child is reaped its status is kept, so further calls return it at once without
    // another waitpid.
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Death by signal is reported the way a shell does it: SIGTERM, number 15, gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // The deadline is checked after the poll, so Wait(0) still looks at the child at least once.
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }
  // Only sends the signal; call Wait() afterwards to see the end. Needs a started, unreaped child,
  // as kill with -1 would address every process it may signal.
  void Terminate() { kill(pid_, SIGTERM); }
  std::string Out() const { return ReadText(out_); }
  std::string Err() const { return ReadText(err_); }

 private:
  fs::path out_, err_;
  std::vector<std::string> args_, envText_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace

// Options and start-up refusals: each gets its exit code and a message that
// says what is wrong, and none of them opens a window.
TEST(KestrovaProgram, OptionsAndRefusals) {
  TempFolder dir;
  WriteText(dir.Path() / "plain-file", "x");
  const std::optional<std::string> offscreen = "offscreen";
  const std::optional<std::string> unset;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int exitCode;
    const char* stdoutHas;
    const char* stderrHas;
  };
  // A null stdoutHas or stderrHas leaves that stream unchecked.
  const Case kCases[] = {
      {"help", {"--help"}, {}, 0, "--root DIR", nullptr},
      {"help names the time scale", {"--help"}, {}, 0, "TOVEK_CLOCK_SCALE=F", nullptr},
      {"bad time scale",
       {"--root", (dir.Path() / "root").string()},
       {{"TOVEK_CLOCK_SCALE", "0"}, {"QT_QPA_PLATFORM", offscreen}},
       2, nullptr, "kestrova: TOVEK_CLOCK_SCALE must be a number above 0, not \"0\""},
      {"root without a folder", {"--root"}, {}, 2, nullptr, "kestrova: --root"},
      {"empty root", {"--root="}, {}, 2, nullptr, "kestrova: --root"},
      {"unknown option", {"--colour"}, {}, 2, nullptr, "kestrova: unknown option --colour"},
      {"no display",
       {"--root", (dir.Path() / "root").string()},
       {{"DISPLAY", unset}, {"WAYLAND_DISPLAY", unset}, {"QT_QPA_PLATFORM", unset}},
       1, nullptr, "kestrova-cli"},
      {"data root that cannot be made",
       {"--root", (dir.Path() / "plain-file" / "root").string()},
       {{"QT_QPA_PLATFORM", offscreen}},
       1, nullptr, "cannot prepare the data root"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Kestrova run(dir.Path(), c.args, c.env);
    ASSERT_TRUE(run.Started());
    const std::optional<int> code = run.Wait();
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, c.exitCode) << run.Err();
    if (c.stdoutHas) {
      EXPECT_NE(run.Out().find(c.stdoutHas), std::string::npos) << run.Out();
    }
    if (c.stderrHas) {
      EXPECT_NE(run.Err().find(c.stderrHas), std::string::npos) << run.Err();
    }
  }
  // Checked once after the loop, since the rows for the time scale and the missing display both
  // name this same folder.
  EXPECT_FALSE(fs::exists(dir.Path() / "root")) << "no refusal touches the data root";
}

// Before the window opens a new data root is made whole from the shipped data;
// an existing one is left as it stands. The window's start-up then loads page
// 0, creating user_setting.
TEST(KestrovaProgram, SeedsANewDataRootAndStartsTheWindow) {
  TempFolder dir;
  const fs::path seed = dir.Path() / "seed";
  WriteText(seed / "flash3", "\x01\x0D");
  WriteText(seed / "testpage" / "rec1.p", "\x1B@receipt\n");
  WriteText(seed / "kestrova.conf", "ProgrammingKey=TOVEKTOVEK\n");
  const fs::path fresh = dir.Path() / "fresh";
  const fs::path existing = dir.Path() / "existing";
  WriteText(existing / "kestrova.conf", "ProgrammingKey=ABCDEABCDE\n");

  // The first root does not exist yet; the second holds nothing but its own kestrova.conf, with a
  // key that differs from the seed's so an overwrite would show.
  for (const fs::path& root : {fresh, existing}) {
    SCOPED_TRACE(root.string());
    Kestrova run(dir.Path(), {"--root", root.string()},
                 {{"QT_QPA_PLATFORM", "offscreen"}, {"KESTROVA_SEED", seed.string()}});
    ASSERT_TRUE(run.Started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(root / "user_setting") && std::chrono::steady_clock::now() < end) {
      // Looking for an early exit on each round fails the test at once with the program's error
      // text, instead of after the full 20 seconds.
      ASSERT_FALSE(run.Wait(0).has_value()) << "kestrova ended early: " << run.Err();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(root / "user_setting")) << run.Err();
    EXPECT_EQ(fs::file_size(root / "user_setting"), 0u);
    EXPECT_FALSE(run.Wait(0).has_value()) << "the window stays open";
    run.Terminate();
    // Any ending counts here, whether an exit code or death by the signal.
    EXPECT_TRUE(run.Wait().has_value());
  }
  EXPECT_EQ(ReadText(fresh / "flash3"), "\x01\x0D");
  EXPECT_EQ(ReadText(fresh / "testpage" / "rec1.p"), "\x1B@receipt\n");
  EXPECT_EQ(ReadText(fresh / "kestrova.conf"), "ProgrammingKey=TOVEKTOVEK\n");
  EXPECT_EQ(ReadText(existing / "kestrova.conf"), "ProgrammingKey=ABCDEABCDE\n");
  EXPECT_FALSE(fs::exists(existing / "flash3")) << "an existing root is not seeded again";
  EXPECT_FALSE(fs::exists(existing / "testpage"));
}
