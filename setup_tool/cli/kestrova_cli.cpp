// kestrova-cli: the setup tool's jobs for scripts and for provisioning printers.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/time/tick.h"
#include "setup_tool/cli/cli_context.h"

int main(int argc, char** argv) {
  using namespace kestrova::cli;
  // Demonstrations and tests run the tool's long waits faster.
  std::unique_ptr<tovek::ScaledClock> fast;
  std::optional<tovek::ScopedClock> fastScope;
  if (const char* scale = std::getenv("KESTROVA_TIME_SCALE"); scale && std::atof(scale) > 1) {
    fast = std::make_unique<tovek::ScaledClock>(std::atof(scale));
    fastScope.emplace(*fast);
  }

  CLI::App app{"", "kestrova-cli"};
  CliContext context;
  BuildCommandLine(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One style for every mistake on the command line.
    std::cerr << "kestrova-cli: " << e.what() << "\nRun \"kestrova-cli --help\" for the commands and options.\n";
    return kExitUsage;
  }
  return context.ExitCode();
}
