#include "setup_tool/cli/exit_codes.h"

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

std::string ExitCodeHelp() {
  // Rows that share a code are listed together.
  std::map<int, std::string> byCode = {{kExitFailed, "any other failure"}, {kExitUsage, "usage"}};
  for (const ExitCodeRow& row : kExitCodes) {
    std::string& text = byCode[row.code];
    text += (text.empty() ? "" : ", or ") + std::string(row.meaning);
  }
  std::string help = "Exit status:\n";
  for (const auto& [code, text] : byCode) help += "  " + std::to_string(code) + (code < 10 ? "   " : "  ") + text + "\n";
  return help;
}

}  // namespace kestrova::cli
