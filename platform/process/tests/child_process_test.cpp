// Children started over pipes: a real shell that echoes what it reads, says
// something on its error output and ends with a status of its own (sh on
// Linux, cmd.exe on Windows).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace {

// The shell and its commands on each platform.
struct Shell {
  std::vector<std::string> talker;   // reads a line, answers it with $PRINTER, warns, exits 7
  std::vector<std::string> sleeper;  // waits until it is killed
  int killedStatus;
  std::string missing;  // a program file that is not there
  std::string lineEnd;  // of the shell's echo
};

Shell TheShell() {
#if defined(_WIN32)
  // CreateProcess takes the program file as given: the shell by its full path.
  const char* comspec = std::getenv("ComSpec");
  const std::string cmd = comspec ? comspec : "C:\\windows\\system32\\cmd.exe";
  // !name! expands when its command runs (delayed expansion), after set /p read it.
  return {{cmd, "/v:on", "/c", "set /p answer=& echo got !answer! from !PRINTER!& echo warned>&2& exit 7"},
          {cmd, "/c", "set /p never="},  // its input stays open
          1,                               // what Kill's TerminateProcess gives
          "C:\\nonexistent\\tovek-program.exe",
          "\r\n"};
#else
  return {{"/bin/sh", "-c", "read answer; echo \"got $answer from $PRINTER\"; echo warned >&2; exit 7"},
          {"/bin/sh", "-c", "sleep 30"},
          128 + 9,
          "/nonexistent/tovek-program",
          "\n"};
#endif
}

// Runs until the child is finished (at most 10 s of real time); its outputs.
struct Ran {
  std::optional<int> status;
  std::string output, errors;
};
Ran RunToEnd(tovek::ChildProcess& child) {
  Ran ran;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  tovek::ChildProcess* one[] = {&child};
  while (!(ran.status = child.Finished()) && std::chrono::steady_clock::now() < end) {
    tovek::WaitForChildren(one, 100);
    ran.output += child.TakeOutput();
    ran.errors += child.TakeErrors();
  }
  ran.output += child.TakeOutput();
  ran.errors += child.TakeErrors();
  return ran;
}

TEST(ChildProcess, TalksOverItsPipesAndEndsWithItsStatus) {
  const Shell shell = TheShell();
  tovek::ChildProcess child;
  const auto started = child.Start({shell.talker, {{"PRINTER", "front-desk"}}});
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_FALSE(child.Finished()) << "it waits for its input";
  EXPECT_TRUE(child.Send("ok\n"));
  const Ran ran = RunToEnd(child);
  EXPECT_EQ(ran.status, 7);
  EXPECT_EQ(ran.output, "got ok from front-desk" + shell.lineEnd);
  EXPECT_EQ(ran.errors, "warned" + shell.lineEnd);
}

TEST(ChildProcess, KilledOrMissingProgramsSaySo) {
  const Shell shell = TheShell();
  tovek::ChildProcess sleeper;
  ASSERT_TRUE(sleeper.Start({shell.sleeper, {}}));
  sleeper.Kill();
  EXPECT_EQ(RunToEnd(sleeper).status, shell.killedStatus);

  tovek::ChildProcess missing;
  const auto started = missing.Start({{shell.missing}, {}});
  ASSERT_FALSE(started);
#if defined(_WIN32)
  // The rest is the system's text for a missing file, in its language.
  EXPECT_EQ(started.error().Text().rfind(shell.missing + ": cannot start: ", 0), 0u) << started.error().Text();
#else
  EXPECT_EQ(started.error().Text(), shell.missing + ": cannot start: No such file or directory");
#endif
  EXPECT_FALSE(missing.Started());
}

TEST(ChildProcess, CurrentProgramIsThisTest) {
  EXPECT_NE(tovek::CurrentProgram().find("tovek_process_test"), std::string::npos) << tovek::CurrentProgram();
}

}  // namespace
