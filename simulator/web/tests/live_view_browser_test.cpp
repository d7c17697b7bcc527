// The live view in a real browser: Debian's Chromium, headless, driven by
// Playwright's library from the npm registry (tests/browser/package.json,
// installed into the build tree when the test first runs), on the page of a
// vprinter program that listens on TCP, draws into a --render folder and
// writes its log; the script prints two receipts through the printer while
// the page is open (tests/browser/live_view_check.mjs says what it checks).
// Skipped, saying why, only when npm or its packages cannot be had;
// Chromium comes with scripts/install-deps.
#include <sys/file.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/testing/temp_folder.h"
#include "simulator/web/tests/web_test_support.h"

namespace tovek::vprinter::test {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }
int Shell(const std::string& command) { return std::system(command.c_str()); }

struct Driver {
  std::string skip;  // why the browser cannot be driven, if it cannot
  fs::path folder;   // the script with its node_modules
};

// Installs the driver once for the build tree (other test processes wait on
// a lock); again when the committed lock file changes.
Driver Prepare() {
  Driver d;
  const char* source = std::getenv("TOVEK_SOURCE");
  const char* bin = std::getenv("TOVEK_BIN");
  const fs::path from = fs::path(source ? source : ".") / "simulator" / "web" / "tests" / "browser";
  d.folder = fs::path(bin ? bin : "bin").parent_path() / "npm-live-view";
  std::error_code ec;
  fs::create_directories(d.folder, ec);
  const int lock = ::open((d.folder / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    d.skip = "cannot lock " + d.folder.string();
    return d;
  }
  for (const char* name : {"package.json", "package-lock.json", "live_view_check.mjs"}) {
    fs::copy_file(from / name, d.folder / name, fs::copy_options::overwrite_existing, ec);
  }
  const std::string lockFile = tovek::ReadFileText((d.folder / "package-lock.json").string());
  const fs::path installed = d.folder / "node_modules" / ".installed-lock.json";
  const std::string log = (d.folder / "npm.log").string();
  if (tovek::ReadFileText(installed.string()) != lockFile || lockFile.empty()) {
    if (Shell("command -v npm >/dev/null 2>&1") != 0) {
      d.skip = "npm is not installed, so the browser driver cannot be installed";
    } else if (Shell("cd " + Quoted(d.folder.string()) +
                     " && npm ci --no-audit --no-fund --fetch-timeout=30000 --fetch-retries=1 >" + Quoted(log) +
                     " 2>&1") != 0) {
      d.skip = "the npm packages cannot be installed (see " + log + ")";
    } else {
      fs::copy_file(d.folder / "package-lock.json", installed, fs::copy_options::overwrite_existing, ec);
    }
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return d;
}

// The chromium that PATH finds.
std::string Chromium() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "chromium";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

TEST(LiveViewBrowser, ShowsEachReceiptAsItIsPrintedWithItsLogAndItsFile) {
  const std::string chromium = Chromium();
  ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (scripts/install-deps installs it)";
  const Driver driver = Prepare();
  if (!driver.skip.empty()) GTEST_SKIP() << "browser test skipped: " << driver.skip;

  tovek::test::TempFolder dir("live-view-browser");
  const std::string receipts = dir.File("receipts"), log = dir.File("printer.log"), err = dir.File("err.txt");
  fs::create_directories(dir.Path() / "profile");  // the browser's user data: new and empty
  Running printer({"--tcp", "0", "--web", "0", "--render", receipts, "--log", log}, err);
  const std::string device = Receive(printer.out, "\n");
  ASSERT_EQ(device.rfind("tcp://127.0.0.1:", 0), 0u) << tovek::ReadFileText(err);
  const std::string said = WaitForLine(err, "vprinter: live view on ");
  ASSERT_FALSE(said.empty()) << tovek::ReadFileText(err);

  const std::string output = dir.File("browser.txt");
  const int status = Shell(
      "cd " + Quoted(driver.folder.string()) + " && timeout 180 node live_view_check.mjs --page " +
      Quoted(said.substr(said.find("http://"))) + " --printer " +
      Quoted(device.substr(std::string("tcp://").size(), device.find('\n') - std::string("tcp://").size())) +
      " --receipts " + Quoted(receipts) + " --log " + Quoted(log) + " --chromium " + Quoted(chromium) +
      " --profile " + Quoted(dir.File("profile")) + " >" + Quoted(output) + " 2>&1");
  EXPECT_EQ(status, 0) << tovek::ReadFileText(output) << tovek::ReadFileText(err);
  EXPECT_EQ(printer.Exit(true), 0) << tovek::ReadFileText(err);
}

}  // namespace
}  // namespace tovek::vprinter::test
