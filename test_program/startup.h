// Ostrel's start-up and its run without a window, free of any window toolkit.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "test_program/automation.h"
#include "test_program/ostrel_session.h"

namespace ostrel {

// Shown when the platform's object linking and automation support cannot start.
inline constexpr char kOleInitFailedText[] = "OLE 初始化失敗。 請確定 OLE 程式庫是正確版本。";

struct StartOptions {
  bool embedding = false;   // started to serve an automation request
  std::string programPath;  // the LocalServer32 of the registration entries
};

// Steps 1 and 3 of the start-up: initialise COM (a failure is shown and the
// program must end: false); then, with the embedding option, register the
// class factory of "Ostrel.Application" for this run, otherwise write its
// registration entries. A failure of step 3 is told on `errors` and the
// program goes on. The caller pairs a true result with CoUninitialize.
bool StartUp(const std::function<HRESULT()>& initialise, const StartOptions& options, ScenarioUi& ui,
             AutomationServer* server, std::FILE* errors);

// The program's own path (/proc/self/exe), empty when it cannot be found.
std::string ProgramPath();

// A DialogUi for a host without a window: each box is one line on `out`
// ("caption: text [buttons] -> answer", the program's name for a box without a
// title), answered with its default button; buttons and cursors are not shown.
class ConsoleUi final : public DialogUi {
 public:
  explicit ConsoleUi(std::FILE* out) : out_(out) {}
  tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) override;
  void SetWaitCursor(bool) override {}
  void SetTestButtonsEnabled(bool) override {}
  void SetOpenEnabled(bool) override {}

 private:
  std::FILE* out_;
};

// Exit codes of a run without a window.
inline constexpr int kExitOk = 0;
inline constexpr int kExitOpenFailed = 1;    // the name check or OPEN failed
inline constexpr int kExitUsage = 2;         // bad command line
inline constexpr int kExitNotRun = 3;        // a scenario was skipped: the test buttons were disabled

// Opens `device` as OPEN does, runs the scenarios in order as their buttons
// would (events handled after each, as the window's loop would), then closes
// as the Close button does. Messages go to `out`.
int RunWithoutWindow(const std::string& device, const std::vector<Scenario>& scenarios, std::FILE* out,
                     std::function<std::time_t()> now = [] { return std::time(nullptr); });

}  // namespace ostrel
