// `kestrova-cli --printers FILE JOB...`: one job on every printer the file
// lists (printer_list.h), each in a child of its own (worker.h) with its own
// link, clock and display, at most `jobs` at once. On a terminal a live table
// shows each printer's state, progress and last message; otherwise a line
// per event. A confirmation the job asks is asked once for all (or answered
// by --yes). At the end a summary by outcome, and with a report file the
// outcome of each printer as JSON. The exit status is 0 when every printer
// succeeded, else the code of the most common failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/serial/serial_line.h"

namespace kestrova::cli {

struct FleetOptions {
  std::string printersFile;
  int jobs = 32;
  std::string report;                     // empty: none
  bool yes = false;
  std::optional<tovek::LineSettings> line;  // for the printers without line=
  std::string root;                        // empty: the default data root
  std::vector<std::string> job;            // the job's words and options: "logo", "download"
};

// Runs the job on the printers; the exit status. A file that cannot be read
// or has a bad line is said (its line named) and nothing runs (status 2).
int RunOnPrinters(const FleetOptions& options);

// The command line's words without the options that --printers takes or
// gives each printer itself (--printers, --jobs, --report, --yes, --port,
// --line, --parallel, --root and their values): what each printer's child
// runs.
std::vector<std::string> JobWords(int argc, const char* const* argv);

}  // namespace kestrova::cli
