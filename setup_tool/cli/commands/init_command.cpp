// kestrova-cli init: brings the shipped files a data root lacks into it.
//
// A new data root is made whole from the shipped data when a program first
// uses it; after that nothing is copied in on its own, so a file the person
// deleted stays deleted and the files a later version ships (logos, code page
// files, sample bitmaps) reach an existing root only through this command.
#include <algorithm>
#include <iostream>

#include "setup_tool/cli/cli_context.h"
#include "setup_tool/logos/sample_logos.h"

namespace kestrova::cli {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesUnder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path().lexically_relative(folder));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Lists in Logo_Path the sample logos that init brought in (and any other
// shipped sample not listed yet); prints each one listed.
int ListSampleLogos(const tovek::DataRoot& root, TerminalUi& ui) {
  LogoLibrary library(root);
  if (JobResult loaded = LoadLogoList(library, ui); loaded.Failed()) return ExitCodeFor(loaded.kind);
  const size_t before = library.Records().size();
  const JobResult added = AddSampleLogos(library, ui);
  for (size_t i = before; i < library.Records().size(); ++i)
    std::cout << "  listed in Logo_Path: " << library.Records()[i].title << "\n";
  return ExitCodeFor(added.kind);
}

int Init(CliContext& context) {
  const tovek::DataRoot root{fs::path(context.options.root)};
  const fs::path seed = tovek::DefaultSeedFolder();
  std::string error;
  auto failed = [&] {
    std::cerr << "kestrova-cli: data root " << root.Path().string() << ": " << error << "\n";
    return ExitCodeFor(FailureKind::File);
  };
  if (root.IsNew()) {
    if (const tovek::Status seeded = SeedDataRoot(root, seed); !seeded) {
      error = seeded.error().Text();
      return failed();
    }
    std::cout << "New data root " << root.Path().string() << ", made from the shipped data:\n";
    for (const fs::path& file : FilesUnder(root.Path())) std::cout << "  " << file.string() << "\n";
    return kExitOk;
  }
  std::vector<fs::path> added;
  if (!root.AddMissing(seed, &added, &error)) return failed();
  if (added.empty()) {
    std::cout << "Nothing to add: " << root.Path().string() << " has every shipped file.\n";
    return kExitOk;
  }
  std::cout << "Added to " << root.Path().string() << ":\n";
  for (const fs::path& file : added) std::cout << "  " << file.string() << "\n";
  const fs::path logos = fs::path(root.Resolve(kSampleLogoFolder)).lexically_relative(root.Path());
  const bool samplesAdded = std::any_of(added.begin(), added.end(), [&](const fs::path& file) {
    return file.parent_path() == logos;
  });
  if (!samplesAdded) return kExitOk;
  TerminalUi ui(context.options.yes);
  return ListSampleLogos(root, ui);
}

void AddInitCommand(CLI::App& app, CliContext& context) {
  CLI::App* init = app.add_subcommand(
      "init", "add the shipped files the data root lacks (never overwriting one) and list them; a file you "
              "deleted comes back only this way");
  Describe(init, {{"init", "--root ~/kestrova-bench init"}, RootFailures()});
  init->callback([&context] { context.Do([&context] { return Init(context); }); });
}

const CommandGroupRegistration kInit{90, "init", &AddInitCommand};

}  // namespace
}  // namespace kestrova::cli
