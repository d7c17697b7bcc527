// kestrova-cli's exit status: one code per kind of job failure.
#pragma once

#include <string>
#include <vector>

#include "setup_tool/shell/job_result.h"

namespace kestrova::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a failure of no kind below
inline constexpr int kExitUsage = 2;   // the command line itself is wrong

struct ExitCodeRow {
  FailureKind kind;
  int code;
  const char* meaning;
};

// The codes kept from the first versions come first: 3 to 6.
inline constexpr ExitCodeRow kExitCodes[] = {
    {FailureKind::None, kExitOk, "success"},
    {FailureKind::NoPort, 3, "no port chosen"},
    {FailureKind::Port, 3, "the port cannot be opened or used"},
    {FailureKind::NoAnswer, 4, "the printer did not answer (\"Connecting Error !!\")"},
    {FailureKind::WrongAnswer, 5, "the printer answered wrongly (\"IRC_CHECK Error !!\")"},
    {FailureKind::Cancelled, 6, "the confirmation was not given"},
    {FailureKind::File, 7, "a file of the data root cannot be read or written, or does not fit"},
    {FailureKind::Stalled, 8, "bytes did not leave: the line stood still or the printer stayed busy"},
    {FailureKind::NoRestart, 9, "the printer did not answer after programming"},
    {FailureKind::Refused, 10, "the job's checks refused its input"},
    {FailureKind::NothingDone, 11, "nothing was done on the chosen link"},
};

// The exit code of a job's result.
int ExitCodeFor(FailureKind kind);
// What a kind means, for a failure that showed no text of its own.
std::string MeaningOf(FailureKind kind);
// The "Exit status:" paragraph of --help, from the table.
std::string ExitCodeHelp();
// The same for one subcommand: success, usage and the codes of the failures
// it can end with, and exit 1 with its meaning when it has one.
std::string ExitCodeHelp(const std::vector<FailureKind>& failures, const char* otherFailure);

}  // namespace kestrova::cli
