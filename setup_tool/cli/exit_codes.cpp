/*
 * Answers every question about exit statuses from the one table kExitCodes, by scanning its rows.
 * The lookups take the first row of a kind and have a general failure to fall back on, while both
 * forms of the help paragraph go through ExitCodeParagraph and differ only in the rows they let
 * in. A new row therefore reaches the lookups and the general help without a change here.
 */
#include "setup_tool/cli/exit_codes.h"

#include <algorithm>
#include <map>

namespace kestrova::cli {

int ExitCodeFor(FailureKind kind) {
  for (const ExitCodeRow& row : kExitCodes) {
    if (row.kind == kind) return row.code;
  }
  return kExitFailed;
}

std::string MeaningOf(FailureKind kind) {
  for (const ExitCodeRow& row : kExitCodes) {
    if (row.kind == kind) return row.meaning;
  }
  return "the job failed";
}

namespace {

// Rows that share a code are listed together; `taken` picks the rows.
template <class Taken>
std::string ExitCodeParagraph(const char* otherFailure, Taken taken) {
  // Keyed by code, so the lines come out in rising order whatever the order of the rows.
  std::map<int, std::string> byCode = {{kExitUsage, "usage"}};
  // Null leaves exit 1 out of the paragraph altogether.
  if (otherFailure) byCode[kExitFailed] = otherFailure;
  for (const ExitCodeRow& row : kExitCodes) {
    // The success row is let in without asking `taken`, so callers need not list None among their
    // failures.
    if (row.kind != FailureKind::None && !taken(row.kind)) continue;
    std::string& text = byCode[row.code];
    // With both rows of code 3 taken, its line reads "no port chosen, or the port cannot be opened
    // or used".
    text += (text.empty() ? "" : ", or ") + std::string(row.meaning);
  }
  std::string help = "Exit status:\n";
  // Three blanks after a one-digit code and two after a two-digit one keep the texts in one
  // column.
  for (const auto& [code, text] : byCode) help += "  " + std::to_string(code) + (code < 10 ? "   " : "  ") + text + "\n";
  return help;
}

}  // namespace

std::string ExitCodeHelp() {
  return ExitCodeParagraph("any other failure", [](FailureKind) { return true; });
}

std::string ExitCodeHelp(const std::vector<FailureKind>& failures, const char* otherFailure) {
  return ExitCodeParagraph(otherFailure, [&](FailureKind kind) {
    return std::find(failures.begin(), failures.end(), kind) != failures.end();
  });
}

}  // namespace kestrova::cli
