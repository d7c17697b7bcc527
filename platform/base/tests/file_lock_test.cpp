// The lock a program holds while it reads, changes and writes back a shared
// file: on real files in a temporary folder, on a test clock.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/file_lock.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"

namespace {

namespace fs = std::filesystem;

// Who holds a lock, as the message names this process.
std::string ThisProcessAsHolder() {
#if defined(_WIN32)
  return "another program";  // the system does not say
#else
  return "pid " + std::to_string(::getpid()) + " (";
#endif
}

// A second holder waits the bound of the platform clock, then fails naming
// the file and the process that holds it; once that lets go, it is had.
TEST(FileChangeLock, AnotherHolderWaitsTheBoundThenNamesTheFileAndTheHolder) {
  tovek::test::TempFolder dir;
  const std::string file = (dir.Path() / "Logo_Path").string();
  tovek::FileChangeLock first;
  ASSERT_TRUE(tovek::test::Succeeded(first.Acquire(file)));

  tovek::ManualClock clock;
  tovek::ScopedClock scope(clock);
  tovek::FileChangeLock second;
  const tovek::Status held = second.Acquire(file);
  ASSERT_FALSE(held);
  const std::string error = held.error().Text();
  EXPECT_GE(clock.NowMs(), uint64_t{tovek::kFileLockBoundMs});
  EXPECT_LT(clock.NowMs(), uint64_t{tovek::kFileLockBoundMs} + 100);
  EXPECT_EQ(error.rfind(file + ": still locked by " + ThisProcessAsHolder(), 0), 0u) << error;
  EXPECT_TRUE(error.ends_with(" after 10 s")) << error;
  EXPECT_FALSE(second.Held());

  first.Release();
  clock.Set(0);
  EXPECT_TRUE(tovek::test::Succeeded(second.Acquire(file)));
  EXPECT_EQ(clock.NowMs(), 0u) << "a free lock is had at once";
  EXPECT_TRUE(fs::is_regular_file(file + ".lock"));
  EXPECT_FALSE(fs::exists(file)) << "the lock creates no file of its own name";
}

#if !defined(_WIN32)
// A symbolic link at the lock file's place is never followed, wherever it
// leads: the lock is refused naming it.
TEST(FileChangeLock, ALinkAtTheLockFilesPlaceIsRefused) {
  tovek::test::TempFolder dir;
  const fs::path outside = dir.Path() / "outside";
  fs::create_directories(outside);
  for (const bool targetExists : {false, true}) {
    SCOPED_TRACE(targetExists ? "to a file of the user's" : "to nothing yet");
    const fs::path target = outside / "the-users-file";
    fs::remove(target);
    if (targetExists) std::ofstream(target) << "mine";
    const std::string file = (dir.Path() / "user_setting").string();
    fs::remove(file + ".lock");
    fs::create_symlink(target, file + ".lock");

    tovek::FileChangeLock lock;
    const tovek::Status refused = lock.Acquire(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), file + ".lock: cannot open the lock: it is a symbolic link");
    EXPECT_EQ(fs::exists(target), targetExists);
    if (targetExists) {
      EXPECT_EQ(fs::file_size(target), 4u);
    }
  }
}
#endif

}  // namespace
