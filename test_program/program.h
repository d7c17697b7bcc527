// The ostrel program without its window: the command line, the start-up and
// the run of --run. A build with a window toolkit passes the runner of its
// dialog; a build without one (Windows here) runs the scenarios only.
#pragma once

#include <functional>
#include <string>

#include "test_program/startup.h"

namespace ostrel {

// Opens the dialog "Printer OPOS test" and runs it until it ends; the
// program's exit status.
using WindowRunner = std::function<int(const std::string& device, const StartOptions& options, char* argv0)>;

// Runs ostrel with its command line. Without a runner a start without --run
// says how to run the scenarios without a window and ends with kExitOpenFailed.
int OstrelMain(int argc, char** argv, const WindowRunner& runWindow);

}  // namespace ostrel
