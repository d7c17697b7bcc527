// The live view in a real browser: Chromium, headless, driven by Playwright's
// library from the npm registry (tests/browser/package.json, which
// scripts/install-deps installs), on the page of a vprinter program that
// listens on TCP, draws into a --render folder and writes its log; the script
// prints two receipts through the printer while the page is open
// (tests/browser/live_view_check.mjs says what it checks). The browser is
// Debian's chromium on PATH (scripts/install-deps installs it), else the one
// Playwright installs of its own.
#include <unistd.h>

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

// The folder of the script, with the driver scripts/install-deps put beside
// it; empty, with why in `missing`, when the driver is not installed or its
// lock file changed since.
fs::path DriverFolder(std::string* missing) {
  const char* source = std::getenv("TOVEK_SOURCE");
  const fs::path folder = fs::path(source ? source : ".") / "simulator" / "web" / "tests" / "browser";
  const std::string lockFile = tovek::ReadFileText((folder / "package-lock.json").string());
  if (lockFile.empty() || tovek::ReadFileText((folder / "node_modules" / ".installed-lock.json").string()) != lockFile) {
    *missing = "the browser driver (npm packages of " + folder.string() +
               ") is not installed as its package-lock.json pins it: run scripts/install-deps";
    return {};
  }
  return folder;
}

// The chromium that PATH finds; empty without one.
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
  std::string missing;
  const fs::path driver = DriverFolder(&missing);
  ASSERT_FALSE(driver.empty()) << missing;
  const std::string chromium = Chromium();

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
      "cd " + Quoted(driver.string()) + " && timeout 180 node live_view_check.mjs --page " +
      Quoted(said.substr(said.find("http://"))) + " --printer " +
      Quoted(device.substr(std::string("tcp://").size(), device.find('\n') - std::string("tcp://").size())) +
      " --receipts " + Quoted(receipts) + " --log " + Quoted(log) + " --chromium " + Quoted(chromium) +
      " --profile " + Quoted(dir.File("profile")) + " >" + Quoted(output) + " 2>&1");
  EXPECT_EQ(status, 0) << tovek::ReadFileText(output) << tovek::ReadFileText(err);
  EXPECT_EQ(printer.Exit(true), 0) << tovek::ReadFileText(err);
}

}  // namespace
}  // namespace tovek::vprinter::test
