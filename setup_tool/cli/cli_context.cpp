/*
 * Turns the words of a kestrova-cli command line into one chosen action and its exit code. Command
 * groups enter a shared list during static initialisation; BuildCommandLine sorts them and lets
 * them add subcommands, whose callbacks store an action in the CliContext. RunCommandLine then
 * parses, checks the options against each other and either runs that action here or hands the
 * job's words to RunOnPrinters. An action on a printer goes through Run, which prepares the data
 * root and stored record, merges that record with the options into a link and passes the job's
 * result to Finish.
 */
#include "setup_tool/cli/cli_context.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "platform/base/command_line.h"
#include "platform/serial/com_map.h"
#include "setup_tool/cli/fleet/fleet.h"
#include "setup_tool/cli/fleet/worker.h"
#include "platform/time/clock_scale.h"
#include "platform/time/tick.h"
#include "setup_tool/logos/sample_logos.h"

namespace kestrova::cli {
namespace {

// The list is a local static because registrations run during static initialisation, in no fixed
// order between source files: the first caller constructs it, so a push_back cannot meet an
// unconstructed vector.
std::vector<CommandGroup>& Registered() {
  static std::vector<CommandGroup> groups;
  return groups;
}

std::string ExampleLines(const std::vector<std::string>& examples) {
  std::string text = "Examples:\n";
  for (const std::string& example : examples) text += "  kestrova-cli " + example + "\n";
  return text;
}

// Only the space character is dropped; a tab stays and makes a comparison fail. The cast to
// unsigned char is needed because tolower is undefined for negative char values, which bytes above
// 0x7F may be.
std::string Squeezed(const std::string& text) {  // lower case, without blanks
  std::string out;
  for (char c : text) {
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// "COM3", "com 3", "3" give 3; "none", "0" and "" give 0 (no port chosen).
std::optional<int> PortNumber(const std::string& text) {
  // An empty optional means bad text, while 0 is a valid answer. "COM 3" squeezes to "com3", loses
  // its prefix and gives 3; "com", "com0" and "com10" fail the one-digit range test, although a
  // bare "0" is accepted.
  std::string digits = Squeezed(text);
  if (digits.empty() || digits == "none" || digits == "0") return 0;
  if (digits.rfind("com", 0) == 0) digits.erase(0, 3);
  if (digits.size() != 1 || digits[0] < '1' || digits[0] > '8') return std::nullopt;
  return digits[0] - '0';
}

}  // namespace

bool CliContext::Prepare() {
  // A set root_ marks a finished preparation, so a second call costs nothing. The failure paths
  // below reset it for that reason: otherwise a later call would report success without a usable
  // root or record.
  if (root_) return true;
  if (options.worker) {
    // The person interface is made before the data root because LoadSettings below already needs
    // it.
    ui_ = std::make_unique<WorkerUi>();
  } else {
    ui_ = std::make_unique<TerminalUi>(options.yes);
  }
  root_.emplace(std::filesystem::path(options.root));
  if (const tovek::Status seeded = SeedDataRoot(*root_, tovek::DefaultSeedFolder()); !seeded) {
    std::cerr << "kestrova-cli: data root " << root_->Path().string() << ": " << seeded.error().Text() << "\n";
    exitCode_ = ExitCodeFor(FailureKind::File);
    root_.reset();
    return false;
  }
  // The stored record gives the link speed: one that cannot be read stops
  // every job before anything is sent.
  if (JobResult loaded = LoadSettings(*root_, record_, *ui_, &stored_); loaded.Failed()) {
    exitCode_ = ExitCodeFor(loaded.kind);
    root_.reset();
    return false;
  }
  std::error_code sizeError;
  // The error_code overload keeps a missing file from throwing; such a file, or one under 3 bytes,
  // counts as holding no link speed.
  const auto size = std::filesystem::file_size(root_->Resolve(kUserSettingPath), sizeError);
  linkSpeedStored_ = !sizeError && size >= 3;
  return true;
}

LinkSelection CliContext::Selection(bool serialOnly) {
  LinkSelection link;
  link.lineSettings = SbaudItemSettings(stored_.link.sbaudIndex);
  // The test is whether an option was given, not its value: "--port none" holds 0 and still keeps
  // the record's parallel link from being taken. serialOnly sets aside only the record's choice;
  // an explicit --parallel still applies further down.
  if (stored_.link.parallel && !serialOnly && !options.port && !options.line && !options.lpt) {
    link.kind = LinkKind::Parallel;
    std::cerr << "kestrova-cli: the stored settings record (link speed byte 0xFF) selects the parallel link: "
                 "LPT1 (give --port COMn for a serial port)\n";
  }
  if (options.port) link.SPort = *options.port;
  if (options.line) link.lineSettings = *options.line;
  if (options.lpt) {
    link.kind = LinkKind::Parallel;
    link.lpt = *options.lpt;
  }
  return link;
}

int CliContext::Run(const std::function<JobResult(PrinterLink&)>& job, bool serialOnly) {
  if (!Prepare()) return exitCode_;
  PrinterLink link(comm_, Selection(serialOnly), *ui_);
  const JobResult result = job(link);
  if (options.worker) {
    // A worker reports kind, byte count and text through SayResult instead of the port line below;
    // both ways end in Finish, so the exit code follows the same rule.
    SayResult(KindName(result.kind), link.BytesSent(), result.text);
  } else if ((result.kind == FailureKind::NoAnswer || result.kind == FailureKind::WrongAnswer) && link.IsSerial()) {
    // The window's "Connecting Error !!" and "IRC_CHECK Error !!" name no
    // port: a line of its own says which one did not answer as expected (the
    // table of --printers names each printer already).
    const LinkSelection& chosen = link.Selection();
    const auto device = tovek::ComPortDevice(chosen.SPort);
    ui_->EndBar();
    std::cout << "COM" << chosen.SPort << " (" << device.value_or("?") << ") at "
              << tovek::FormatLineSettings(chosen.lineSettings) << std::endl;
  }
  return Finish(result);
}

int CliContext::RunChosen() { return action_ ? action_() : kExitOk; }

int CliContext::Finish(const JobResult& result) {
  // ui_ is null until Prepare has run, and a result may be finished before that. The bar is ended
  // first so that an error text does not land on its line.
  if (ui_) ui_->EndBar();
  // A cancelled job prints nothing here but still gets the exit code of its kind.
  if (result.Failed() && result.kind != FailureKind::Cancelled) {
    // A failure the job showed only on its status label (a printer that did
    // not come back after programming) is said here, with what it means.
    if (result.text.empty()) {
      std::cerr << "kestrova-cli: " << MeaningOf(result.kind) << "\n";
    } else if (!result.shown) {
      std::cerr << "kestrova-cli: " << result.text << " (" << MeaningOf(result.kind) << ")\n";
    }
  }
  return ExitCodeFor(result.kind);
}

std::optional<int> CliContext::ConfirmLoad() {
  // An empty optional tells the caller to go on; a number is the exit code to return at once. ui_
  // is used unchecked, hence the need for an earlier Prepare.
  if (ui_->Confirm(kLoadConfirmText, kLoadConfirmTitle)) return std::nullopt;
  const JobResult cancelled = Failure(FailureKind::Cancelled);
  // One printer of --printers tells its parent how it ended, as Run does.
  if (options.worker) SayResult(KindName(cancelled.kind), 0, cancelled.text);
  return Finish(cancelled);
}

std::vector<CommandGroup> CommandGroups() {
  std::vector<CommandGroup> groups = Registered();
  // The sort works on a copy and is stable, so groups with equal order numbers keep the order in
  // which they registered.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const CommandGroup& a, const CommandGroup& b) { return a.order < b.order; });
  return groups;
}

CommandGroupRegistration::CommandGroupRegistration(int order, const char* name, AddCommands add) {
  Registered().push_back({order, name, add});
}

void Describe(CLI::App* subcommand, const SubcommandHelp& help) {
  subcommand->footer(ExampleLines(help.examples) + "\n" + ExitCodeHelp(help.failures, help.otherFailure));
  // A group's --help (logo, settings, ...) lists the examples of all its
  // subcommands instead of the program's.
  CLI::App* group = subcommand->get_parent();
  // A subcommand directly under the program has the top-level app as its parent, which has no
  // parent itself; stopping here keeps the program's own footer from being replaced.
  if (group == nullptr || group->get_parent() == nullptr) return;
  static std::map<const CLI::App*, std::vector<std::string>> groupExamples;
  // The examples pile up per group across calls, and the group's footer is rebuilt each time, so
  // after the last call it lists them all in the order of the calls.
  std::vector<std::string>& examples = groupExamples[group];
  examples.insert(examples.end(), help.examples.begin(), help.examples.end());
  group->footer(ExampleLines(examples) + "\nEach of them has its own --help, with the exit status it can give.");
}

CLI::Validator ListChoice(const char* const* items, size_t count, const std::string& name) {
  // The texts are copied and captured by value, so the validator does not depend on the caller's
  // array staying alive.
  std::vector<std::string> choices(items, items + count);
  std::string description;
  for (const std::string& c : choices) description += (description.empty() ? "" : "|") + c;
  return CLI::Validator(
      [choices](std::string& value) -> std::string {
        for (size_t i = 0; i < choices.size(); ++i) {
          // Texts are compared before indexes, so a choice whose text is itself a number wins over
          // the index of that number. For LPT1 and LPT2, "lpt 2" becomes "1". An empty return
          // means accepted.
          if (Squeezed(choices[i]) == Squeezed(value)) {
            value = std::to_string(i);
            return {};
          }
        }
        const std::string digits = Squeezed(value);
        // The limit of two digits keeps stoul from overflowing and throwing. With two choices, "1"
        // passes as the second one and "2" is refused.
        if (!digits.empty() && digits.size() <= 2 && std::all_of(digits.begin(), digits.end(), ::isdigit) &&
            std::stoul(digits) < choices.size()) {
          value = digits;
          return {};
        }
        std::string all;
        for (const std::string& c : choices) all += (all.empty() ? "\"" : ", \"") + c + "\"";
        return "\"" + value + "\" is not one of " + all + " (or their index)";
      },
      description, name);
}

CLI::Validator OnOffChoice() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        const std::string v = Squeezed(value);
        if (v == "on" || v == "1") {
          value = "1";
          return {};
        }
        if (v == "off" || v == "0") {
          value = "0";
          return {};
        }
        return "\"" + value + "\" is not ON or OFF";
      },
      "", "on/off");
}

void BuildCommandLine(CLI::App& app, CliContext& context) {
  GlobalOptions& o = context.options;
  // This must come before the groups are added, since a subcommand copies the setting from its
  // parent when it is created.
  app.fallthrough();  // the link and data options may also follow the subcommand
  auto* port = app.add_option_function<std::string>(
                      "--port", [&o](const std::string& v) { o.port = PortNumber(v); },
                      "serial port COM1..COM8 (default COM1; \"none\" = no port chosen)")
                   ->type_name("COMn")
                   ->check(CLI::Validator(
                       [](std::string& v) -> std::string {
                         // The check runs before the option's callback, so bad text never reaches
                         // o.port as an empty optional, which would look like no --port at all.
                         return PortNumber(v) ? "" : "\"" + v + "\" is not COM1 to COM8 or none";
                       },
                       "", "port"));
  // Read here, so a bad text is bad use before anything is asked, written or sent.
  auto* line = app.add_option_function<std::string>(
                      "--line", [&o](const std::string& v) { o.line = *tovek::ParseLineSettings(v); },
                      "line settings, e.g. \"115200,n,8,1\" (default: the stored link speed)")
                   ->type_name("TEXT")
                   ->check(CLI::Validator(
                       [](std::string& v) -> std::string {
                         // The callback above dereferences its own parse of the same text without
                         // a test; this check is what makes that valid.
                         const auto settings = tovek::ParseLineSettings(v);
                         return settings ? std::string() : settings.error().Text();
                       },
                       "", "line settings"));
  static const std::array<const char*, 2> kLpt = {"LPT1", "LPT2"};
  // Attached with transform, so the rewritten value reaches the callback: "LPT2" arrives as 1.
  app.add_option_function<int>("--parallel", [&o](int lpt) { o.lpt = lpt; },
                               "use the parallel link LPT1 or LPT2 instead")
      ->type_name("LPTn")
      ->transform(ListChoice(kLpt, "LPT"))
      ->excludes(port)
      ->excludes(line);
  app.add_option("--root", o.root, "data root (default: $KESTROVA_HOME, else ~/.local/share/Kestrova)")
      ->type_name("DIR");
  app.add_flag("--yes,-y", o.yes, "answer OK to the confirmations");
  auto* printers = app.add_option("--printers", o.printers,
                                  "run the job on every printer FILE lists, a line each: NAME PORT [line=SETTINGS], "
                                  "PORT being COM1..COM8, tcp://HOST[:PORT] or a device path; # starts a comment")
                       ->type_name("FILE");
  app.add_option("--jobs", o.jobs, "with --printers: at most N printers at once (default 32)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000))
      ->needs(printers);
  app.add_option("--report", o.report, "with --printers: write each printer's outcome, message, bytes sent and time "
                                       "to FILE.json")
      ->type_name("FILE.json")
      ->needs(printers);
  // The empty group name hides the option from --help.
  app.add_flag("--worker", o.worker)->group("");  // one printer's child of --printers
  app.footer(
      "Examples:\n"
      "  kestrova-cli settings show\n"
      "  kestrova-cli --port COM1 --yes settings download --mode \"3 inch\" --baud 19200\n"
      "  kestrova-cli --port COM2 --line 9600,n,8,1 testpage rec1\n"
      "  kestrova-cli --parallel LPT1 testpage barcode\n"
      "  kestrova-cli --printers stores.txt --report out.json logo download\n"
      "Each subcommand has its own --help.\n\n" +
      ExitCodeHelp() +
             "\n" + tovek::kClockScaleHelp);
  for (const CommandGroup& group : CommandGroups()) group.add(app, context);
}

int RunCommandLine(int argc, const char* const* argv) {
  tovek::CommandLine cli("kestrova-cli", "Kestrova's jobs for scripts and for provisioning printers.");
  CliContext context;
  BuildCommandLine(cli.App(), context);
  cli.RequireCommand();
  // A status here ends the program early; otherwise the callbacks have stored their action and
  // nothing has run yet.
  if (auto status = cli.Parse(argc, argv)) return *status;
  const tovek::ClockScaleFromEnvironment clockScale;
  if (!clockScale.Error().empty()) return cli.BadUse(clockScale.Error());
  const GlobalOptions& o = context.options;
  if (!o.printers.empty()) {
    // --line is not refused, because it is passed on to RunOnPrinters below.
    if (o.port || o.lpt) return cli.BadUse("--printers gives each printer its port: no --port or --parallel with it");
    if (!context.ChosenOnPrinter())
      return cli.BadUse("--printers runs a job on printers: settings download, testpage, selftest, logo download, "
                        "logo print, codepage download, compound download or firmware update");
    // The data root is made here once (a new one seeded), not by each printer's child at the same time.
    if (!context.Prepare()) return context.PrepareExitCode();
    // The stored action is not run in this process: it only showed that the job suits printers,
    // and the job travels as words of the command line.
    return RunOnPrinters({o.printers, o.jobs, o.report, o.yes, o.line, o.root, JobWords(argc, argv)});
  }
  return context.RunChosen();
}

}  // namespace kestrova::cli
