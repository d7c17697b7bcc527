// kestrova-cli: the setup tool's jobs for scripts and for provisioning printers.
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

  return RunCommandLine(argc, argv);
}
