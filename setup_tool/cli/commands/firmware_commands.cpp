// kestrova-cli firmware update FILE.firm [--ignore-malfunction]: the
// "Firmware Update" page.
#include "setup_tool/cli/cli_context.h"
#include "setup_tool/firmware/firmware_update.h"

namespace kestrova::cli {
namespace {

// Offers one command that programs a firmware image into the printer. Its callback prepares the
// context, asks for confirmation when a file name is given, and then lets context.Run supply the
// link on which UpdateFirmware does the work. The file's size is not checked here; name and flag
// are passed on as typed. The parser insists on FILE, but an empty argument still reaches the
// callback.
void AddFirmwareCommands(CLI::App& app, CliContext& context) {
  CLI::App* firmware = app.add_subcommand("firmware", "the printer's firmware");
  firmware->require_subcommand(1);
  CLI::App* update = firmware->add_subcommand(
      "update", "program a firmware image (a .firm file of exactly 196608 bytes) into the printer (FS C8) over the "
                "serial link, wait for its programming and check that it runs again");
  Describe(update, {{"--yes firmware update new.firm", "--port COM2 --yes firmware update --ignore-malfunction new.firm",
                     "firmware update new.firm   (asks \"Are you sure to Load ?\")"},
                    LinkFailures({FailureKind::NoAnswer, FailureKind::WrongAnswer, FailureKind::NoRestart,
                                  FailureKind::Refused, FailureKind::Cancelled, FailureKind::NothingDone})});
  auto file = std::make_shared<std::string>();
  // Stays false unless the flag is given; shared, like the file name, because the callback
  // outlives this function's locals.
  auto ignore = std::make_shared<bool>(false);
  update->add_option("FILE", *file, "the firmware image")->required();
  update->add_flag("--ignore-malfunction", *ignore,
                   "\"Ignore printer's malfunction\": send no entry command (for a printer whose firmware is lost "
                   "and that announces its loader itself)");
  update->callback([&context, file, ignore] {
    context.DoOnPrinter([&context, file, ignore] {
      if (!context.Prepare()) return context.PrepareExitCode();
      // A file named is a file chosen: the window asks then (an empty name is
      // no choice, which the job refuses).
      if (!file->empty()) {
        // A value here is the exit code after a declined question, and the link job is then never
        // started.
        if (auto cancelled = context.ConfirmLoad()) return *cancelled;
      }
      return context.Run([&](PrinterLink& link) { return UpdateFirmware(link, context.Root(), *file, *ignore); });
    });
  });
}

const CommandGroupRegistration kFirmware{50, "firmware", &AddFirmwareCommands};

}  // namespace
}  // namespace kestrova::cli
