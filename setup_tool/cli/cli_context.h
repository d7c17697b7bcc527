// What every subcommand of kestrova-cli shares: the options that pick the
// link and the data root, the data root itself, the stored settings record,
// the person interface and the running of a job to its exit code.
//
// A group of subcommands lives in a file of its own under commands/ and adds
// itself at start-up with a CommandGroupRegistration:
//
//   void AddLogoCommands(CLI::App& app, CliContext& context) {
//     CLI::App* logo = app.add_subcommand("logo", "the logo library and its download");
//     ...
//     download->callback([&context] {
//       context.Do([&context] {
//         return context.Run([&](PrinterLink& link) { return DownloadLogos(link, context.Root()); });
//       });
//     });
//   }
//   const CommandGroupRegistration kLogo{30, "logo", &AddLogoCommands};
//
// The order number places the group in --help (settings 10, test pages 20,
// logos 30, code pages and fonts 40, firmware 50, maintenance 60, init 90).
// A subcommand's callback only chooses what to do (Do); it runs once the
// whole command line has been read and found right.
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataroot/data_root.h"
#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/cli/terminal_ui.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/shell/link_selection.h"
#include "setup_tool/shell/mscomm.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova::cli {

// The options before (or after) any subcommand.
struct GlobalOptions {
  std::optional<int> port;      // --port: 0 = no port chosen, 1..8 = COM1..COM8
  std::optional<tovek::LineSettings> line;  // --line, read where it is given
  std::optional<int> lpt;       // --parallel: 0 = LPT1, 1 = LPT2
  std::string root;
  bool yes = false;
  std::string printers;         // --printers FILE: the job on every printer it lists
  int jobs = 32;                // --jobs: at most so many printers at once
  std::string report;           // --report FILE.json
  bool worker = false;          // --worker: one printer's child of --printers
};

class CliContext {
 public:
  GlobalOptions options;

  // Creates the data root if it does not exist (seeded with the shipped
  // data) and reads the stored settings record. False when that fails; the
  // reason has been printed and PrepareExitCode() gives the exit code.
  bool Prepare();
  int PrepareExitCode() const { return exitCode_; }

  const tovek::DataRoot& Root() const { return *root_; }
  SettingsRecord& Record() { return record_; }
  const LoadedSettings& Stored() const { return stored_; }
  // True when user_setting holds the link speed byte (a new or short file
  // does not).
  bool LinkSpeedStored() const { return linkSpeedStored_; }
  TerminalUi& Ui() { return *ui_; }

  // The link selection as the window makes it from the stored record (COM1 at
  // the stored link speed, or the parallel link for link speed 0xFF), changed
  // by --port, --line and --parallel. A parallel link that only the record
  // chose is said on standard error.
  LinkSelection Selection(bool serialOnly = false);

  // Prepares, runs job over a PrinterLink on Selection() and gives the exit
  // code of its result; a failure that showed no text is said here. A job
  // that always opens the serial port (the settings download) says so with
  // serialOnly, so the link kind the record chose is not announced.
  int Run(const std::function<JobResult(PrinterLink&)>& job, bool serialOnly = false);
  // The exit code of a result (a failure without a text is said).
  int Finish(const JobResult& result);
  // Asks what the window asks once a file is chosen ("Are you sure to Load
  // ?"): --yes answers OK, a terminal is asked, and without either nothing is
  // confirmed. Nothing when confirmed, else the exit code of a cancelled job.
  // Prepare() has run.
  std::optional<int> ConfirmLoad();

  // Chooses what the command line does; it returns the exit code.
  void Do(std::function<int()> action) { action_ = std::move(action); }
  // The same for a job on the printer (one that runs Run), which --printers
  // may run on many.
  void DoOnPrinter(std::function<int()> action) {
    onPrinter_ = true;
    Do(std::move(action));
  }
  bool ChosenOnPrinter() const { return onPrinter_; }
  // Runs what was chosen (after the whole line was parsed).
  int RunChosen();

 private:
  std::optional<tovek::DataRoot> root_;
  SettingsRecord record_;
  LoadedSettings stored_;
  bool linkSpeedStored_ = false;
  std::unique_ptr<TerminalUi> ui_;
  MSComm comm_;
  int exitCode_ = kExitOk;
  std::function<int()> action_;
  bool onPrinter_ = false;
};

// What a subcommand's --help shows below its options: examples of its own
// (each a command line after "kestrova-cli") and the exit codes of the
// failures it can end with (success and usage always; exit 1 with what it
// means there, if it gives it).
struct SubcommandHelp {
  std::vector<std::string> examples;
  std::vector<FailureKind> failures;
  const char* otherFailure = nullptr;
};
// Gives the subcommand its help; the group above it lists its examples.
void Describe(CLI::App* subcommand, const SubcommandHelp& help);

// The failures of a subcommand on the data root (a file that cannot be read
// or written) and those given; of a job on the printer link, the link's (no
// port, a port that fails, bytes that do not leave) too.
inline std::vector<FailureKind> RootFailures(std::initializer_list<FailureKind> more = {}) {
  std::vector<FailureKind> failures = {FailureKind::File};
  failures.insert(failures.end(), more.begin(), more.end());
  return failures;
}
inline std::vector<FailureKind> LinkFailures(std::initializer_list<FailureKind> more = {}) {
  std::vector<FailureKind> failures = RootFailures({FailureKind::NoPort, FailureKind::Port, FailureKind::Stalled});
  failures.insert(failures.end(), more.begin(), more.end());
  return failures;
}

// Adds a group of subcommands to the command line.
using AddCommands = void (*)(CLI::App& app, CliContext& context);

struct CommandGroup {
  int order;
  const char* name;
  AddCommands add;
};

// Every group registered, in their order.
std::vector<CommandGroup> CommandGroups();

class CommandGroupRegistration {
 public:
  CommandGroupRegistration(int order, const char* name, AddCommands add);
};

// Builds the whole command line: the global options, then every group.
void BuildCommandLine(CLI::App& app, CliContext& context);
// Parses argv and runs what it asks for; returns the exit code.
int RunCommandLine(int argc, const char* const* argv);

// A validator that turns a list choice, given as its text (blanks and case
// ignored) or as its index, into the index.
CLI::Validator ListChoice(const char* const* items, size_t count, const std::string& name);
template <size_t N>
CLI::Validator ListChoice(const std::array<const char*, N>& items, const std::string& name) {
  return ListChoice(items.data(), N, name);
}
// ON / OFF (or 1 / 0, any case) into 1 or 0.
CLI::Validator OnOffChoice();

}  // namespace kestrova::cli
