// The command line of ostrel and its run without a window.
#include "test_program/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/command_line.h"
#include "platform/time/clock_scale.h"

static_assert(ostrel::kExitUsage == tovek::kExitBadUse, "one exit status for bad use");

namespace ostrel {
namespace {

bool HasDisplay() {
  return std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("DISPLAY") != nullptr ||
         std::getenv("WAYLAND_DISPLAY") != nullptr;
}

constexpr char kRunWithoutWindow[] = "ostrel --device KX510 --run receipt,barcode,kanji,bitmap,checkhealth";

}  // namespace

int OstrelMain(int argc, char** argv, const WindowRunner& runWindow) {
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
  for (const ScenarioRow& row : Scenarios()) scenarioNames.emplace_back(row.name);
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
      "The device's configuration is read from the registry (on Linux the file $TOVEK_REGISTRY, else\n"
      "~/.config/tovek/registry.reg); COM ports are the system's unless $TOVEK_COM<n> maps one (on Linux\n"
      "also the ports file). The window takes Qt's settings from the environment (QT_QPA_PLATFORM,\n"
      "QT_STYLE_OVERRIDE, ...).\n" +
      std::string(tovek::kClockScaleHelp));
  if (auto status = commandLine.Parse(argc, argv)) return *status;
  const tovek::ClockScaleFromEnvironment clockScale;
  if (!clockScale.Error().empty()) return commandLine.BadUse(clockScale.Error());
  if (embedding && !runNames.empty()) {
    return commandLine.BadUse("--embedding serves an automation client and cannot be used with --run");
  }

  StartOptions options;
  options.embedding = embedding;
  options.programPath = ProgramPath();

  if (!runNames.empty()) {
    std::vector<Scenario> scenarios;
    for (const std::string& name : runNames) scenarios.push_back(FindScenario(name)->scenario);
    ConsoleUi ui(stdout);
    if (!StartUp([] { return CoInitialize(nullptr); }, options, ui, nullptr, stderr)) return kExitOpenFailed;
    const int status = RunWithoutWindow(device, scenarios, stdout);
    CoUninitialize();
    return status;
  }

  if (!runWindow) {
    std::fprintf(stderr, "ostrel: this build has no window; run the scenarios with:\n%s\n", kRunWithoutWindow);
    return kExitOpenFailed;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "ostrel: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); run the scenarios without a\n"
                 "window with: %s\n",
                 kRunWithoutWindow);
    return kExitOpenFailed;
  }
  return runWindow(device, options, argv[0]);
}

}  // namespace ostrel
