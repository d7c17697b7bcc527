// ostrel: the OPOS test program. With a display it opens the dialog "Printer
// OPOS test"; with --run it runs the scenarios without a window.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/command_line.h"
#include "platform/msgbox/qt_dialog.h"
#include "platform/msgbox/qt_message_box.h"
#include "platform/time/clock_scale.h"
#include "test_program/startup.h"
#include "test_program/window/costrel_dlg.h"

static_assert(ostrel::kExitUsage == tovek::kExitBadUse, "one exit status for bad use");

namespace {

// Boxes of the start-up, before the dialog exists.
class BoxUi final : public ostrel::ScenarioUi {
 public:
  tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) override {
    return tovek::ShowMessageBox(request);
  }
  void SetWaitCursor(bool) override {}
};

bool HasDisplay() {
  return std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("DISPLAY") != nullptr ||
         std::getenv("WAYLAND_DISPLAY") != nullptr;
}

int RunWindow(const std::string& device, const ostrel::StartOptions& options, char* argv0) {
  // Qt takes its own settings from the environment (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, ...).
  char* qtArgv[] = {argv0, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  app.setQuitOnLastWindowClosed(false);  // a proxy may keep the program with the dialog hidden
  tovek::InstallQtMessagePresenter();
  tovek::InstallQtDialogPresenter();

  ostrel::ProgramLock lock(!options.embedding);
  ostrel::AutomationServer server(lock);
  BoxUi ui;
  if (!ostrel::StartUp([] { return CoInitialize(nullptr); }, options, ui, &server, stderr)) return 1;
  {
    ostrel::COstrelDlg dialog(lock);
    if (!device.empty()) dialog.SetDeviceName(device);
    QObject::connect(&dialog, &ostrel::COstrelDlg::ended, &app, &QCoreApplication::quit);
    dialog.show();
    app.exec();
  }
  server.Revoke();
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tovek::CommandLine commandLine(
      "ostrel",
      "Ostrel, the OPOS test program: opens an OPOS POSPrinter device by name through the OPOS\n"
      "POSPrinter control object and runs fixed test scenarios on it. With a display it opens the\n"
      "dialog \"Printer OPOS test\"; with --run it runs the scenarios without a window, messages on\n"
      "standard output. The files 123.bmp and opos.bmp are read from the current folder.");
  CLI::App& cli = commandLine.App();
  std::string device;
  std::vector<std::string> runNames;
  bool embedding = false;
  std::vector<std::string> scenarioNames;
  for (const ostrel::ScenarioRow& row : ostrel::Scenarios()) scenarioNames.emplace_back(row.name);
  CLI::Option* deviceOption =
      cli.add_option("--device", device, "device name for OPEN (KX510, ...); fills the dialog's text box");
  cli.add_option("--run", runNames,
                 "run these scenarios without a window, in order, separated by commas: "
                 "receipt, barcode, kanji, bitmap, checkhealth")
      ->delimiter(',')
      ->check(CLI::IsMember(scenarioNames))
      ->needs(deviceOption)
      ->type_name("LIST");
  cli.add_flag("--embedding", embedding,
               "started to serve an automation client: register the class factory of Ostrel.Application for "
               "this run instead of writing its registration entries");
  cli.footer(
      "Exit codes: 0 done; 1 the start-up or OPEN failed (the name check, \"Open error\", \"Claim error\",\n"
      "\"SetDevice error\"); 2 bad command line; 3 a scenario was not run because the test buttons were\n"
      "disabled.\n"
      "The device's configuration is read from the registry ($TOVEK_REGISTRY, else\n"
      "~/.config/tovek/registry.reg); COM ports are mapped by $TOVEK_COM<n> or the ports file. The\n"
      "window takes Qt's settings from the environment (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, ...).\n" +
      std::string(tovek::kClockScaleHelp));
  if (auto status = commandLine.Parse(argc, argv)) return *status;
  const tovek::ClockScaleFromEnvironment clockScale;
  if (!clockScale.Error().empty()) return commandLine.BadUse(clockScale.Error());
  if (embedding && !runNames.empty()) {
    return commandLine.BadUse("--embedding serves an automation client and cannot be used with --run");
  }

  ostrel::StartOptions options;
  options.embedding = embedding;
  options.programPath = ostrel::ProgramPath();

  if (!runNames.empty()) {
    std::vector<ostrel::Scenario> scenarios;
    for (const std::string& name : runNames) scenarios.push_back(ostrel::FindScenario(name)->scenario);
    ostrel::ConsoleUi ui(stdout);
    if (!ostrel::StartUp([] { return CoInitialize(nullptr); }, options, ui, nullptr, stderr)) {
      return ostrel::kExitOpenFailed;
    }
    const int status = ostrel::RunWithoutWindow(device, scenarios, stdout);
    CoUninitialize();
    return status;
  }

  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "ostrel: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); run the scenarios without a\n"
                 "window with: ostrel --device KX510 --run receipt,barcode,kanji,bitmap,checkhealth\n");
    return ostrel::kExitOpenFailed;
  }
  return RunWindow(device, options, argv[0]);
}
