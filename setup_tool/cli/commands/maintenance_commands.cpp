// kestrova-cli maintenance program-image FIRM [--out FILE] | compare FILE1
// FILE2: the window's hidden production tools.
#include <iostream>

#include "setup_tool/cli/cli_context.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/maintenance.h"

namespace kestrova::cli {
namespace {

// Offers two tools that work on files alone and send nothing to a printer. One joins a firmware
// source with the font data built from the stored table; the other lists where two files differ.
// The first needs a prepared data root for its table and model name, while the comparison works
// only from the two paths given.
void AddMaintenanceCommands(CLI::App& app, CliContext& context) {
  CLI::App* maintenance = app.add_subcommand("maintenance", "production and service tools");
  maintenance->require_subcommand(1);

  CLI::App* image = maintenance->add_subcommand(
      "program-image", "write a flash programmer image: the firmware source FIRM (exactly 196608 bytes) followed by "
                       "the font data image of the stored code page table, 262144 bytes");
  Describe(image, {{"--yes maintenance program-image src.firm", "--yes maintenance program-image src.firm --out flash.a79"},
                   RootFailures({FailureKind::Cancelled, FailureKind::Refused, FailureKind::NothingDone})});
  auto source = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  image->add_option("FIRM", *source, "the firmware source file")->required();
  image->add_option("--out", *out, "the image file (default: output.a79 in the code page folder)");
  image->callback([&context, source, out] {
    context.Do([&context, source, out] {
      if (!context.Prepare()) return context.PrepareExitCode();
      if (auto cancelled = context.ConfirmLoad()) return *cancelled;
      const tovek::DataRoot& root = context.Root();
      CodePageTable table = DefaultCodePageTable();
      // Reads the stored table, so an edit still pending from "codepage set" is not in the image.
      // A failed read is reported and the build goes on with the rows the table then holds.
      if (const tovek::Status read = ReadCodePageTable(root, table); !read) {
        std::cerr << "kestrova-cli: " << read.error().Text() << "\n";
      }
      // The default lies in the data root, whereas a relative --out path counts from the current
      // folder.
      const std::string path = out->empty() ? root.Resolve(kProgrammerImagePath).string() : *out;
      // The sizes in the help fit together as 262144 - 196608 = 65536 bytes left for what follows
      // the firmware.
      const JobResult result = BuildProgrammerImage(root, table, ReadModelName(root).value_or(""), *source, path);
      if (result.Failed()) {
        // A failure can come without text, and then no empty message is shown.
        if (!result.text.empty()) context.Ui().Show(result.text);
        return context.Finish(result);
      }
      std::cout << "Programmer image of " << kProgrammerImageSize << " bytes written to " << path << "\n";
      return kExitOk;
    });
  });

  CLI::App* compare = maintenance->add_subcommand(
      "compare", "compare two files byte by byte: one line per differing index, in hexadecimal (0x1A; exit 1 when "
                 "they differ)");
  Describe(compare, {{"maintenance compare 1 2", "maintenance compare old.bin new.bin"}, {FailureKind::File},
                     "the files differ"});
  auto one = std::make_shared<std::string>();
  auto two = std::make_shared<std::string>();
  compare->add_option("FILE1", *one, "the first file (every one of its bytes is compared)")->required();
  compare->add_option("FILE2", *two, "the second file")->required();
  compare->callback([&context, one, two] {
    context.Do([one, two] {
      const CompareResult result = CompareFiles(*one, *two);
      // Differences are printed before any problem is looked at, so those found up to then are not
      // lost. Index 26 appears as 0x1A.
      for (uint64_t index : result.differing) std::cout << "0x" << CompareIndexText(index) << "\n";
      if (result.problem) {
        std::cerr << "kestrova-cli: " << *result.problem << "\n";
        // An unreadable file gets the file error's exit code, which lets a script tell it from
        // files that differ.
        if (result.unreadable) return ExitCodeFor(FailureKind::File);
      }
      // Any other problem counts as a difference: the exit code is kExitFailed even when no index
      // was listed.
      return result.differing.empty() && !result.problem ? kExitOk : kExitFailed;
    });
  });
}

const CommandGroupRegistration kMaintenance{60, "maintenance", &AddMaintenanceCommands};

}  // namespace
}  // namespace kestrova::cli
