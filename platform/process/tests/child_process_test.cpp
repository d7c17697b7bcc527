// Children started over pipes: a real shell that echoes what it reads, says
// something on its error output and ends with a status of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process/child_process.h"

namespace {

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
  tovek::ChildProcess child;
  const auto started = child.Start(
      {{"/bin/sh", "-c", "read answer; echo \"got $answer from $PRINTER\"; echo warned >&2; exit 7"}, {{"PRINTER", "front-desk"}}});
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_FALSE(child.Finished()) << "it waits for its input";
  EXPECT_TRUE(child.Send("ok\n"));
  const Ran ran = RunToEnd(child);
  EXPECT_EQ(ran.status, 7);
  EXPECT_EQ(ran.output, "got ok from front-desk\n");
  EXPECT_EQ(ran.errors, "warned\n");
}

TEST(ChildProcess, KilledOrMissingProgramsSaySo) {
  tovek::ChildProcess sleeper;
  ASSERT_TRUE(sleeper.Start({{"/bin/sh", "-c", "sleep 30"}, {}}));
  sleeper.Kill();
  EXPECT_EQ(RunToEnd(sleeper).status, 128 + 9);

  tovek::ChildProcess missing;
  const auto started = missing.Start({{"/nonexistent/tovek-program"}, {}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Text(), "/nonexistent/tovek-program: cannot start: No such file or directory");
  EXPECT_FALSE(missing.Started());
}

TEST(ChildProcess, CurrentProgramIsThisTest) {
  EXPECT_NE(tovek::CurrentProgram().find("tovek_process_test"), std::string::npos) << tovek::CurrentProgram();
}

}  // namespace
