#include "setup_tool/logos/sample_logos.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kestrova {
namespace fs = std::filesystem;
namespace {

// Keeps the messages of a job run without a person in front of it.
class QuietUi : public JobUi {
 public:
  tovek::MessageResult Message(const std::string& text, const std::string&, tovek::MessageButtons) override {
    if (!texts.empty()) texts += "; ";
    texts += text;
    return tovek::MessageResult::Ok;
  }
  void ProcessEvents() override {}
  std::string texts;
};

}  // namespace

tovek::Status SeedDataRoot(const tovek::DataRoot& root, const fs::path& seedFolder) {
  std::error_code ec;
  const bool samplesNew = !fs::exists(root.Resolve(kSampleLogoFolder), ec);
  std::string error;
  if (!root.Prepare(seedFolder, &error)) return tovek::Error{{}, {}, error};
  LogoLibrary library(root);
  if (!samplesNew || !fs::is_directory(root.Resolve(kSampleLogoFolder), ec) || fs::exists(library.ListPath(), ec))
    return {};
  QuietUi ui;
  const JobResult added = AddSampleLogos(library, ui);
  if (!added.Ok()) return tovek::Error{{}, "cannot list the sample logos in " + library.ListPath().string(), ui.texts};
  return {};
}

JobResult AddSampleLogos(LogoLibrary& library, JobUi& ui) {
  const fs::path folder = library.Root().Resolve(kSampleLogoFolder);
  for (const SampleLogo& logo : kSampleLogos) {
    const std::string path = (folder / logo.file).lexically_normal().string();
    const auto& listed = library.Records();
    if (std::any_of(listed.begin(), listed.end(), [&](const LogoRecord& r) { return r.path == path; })) continue;
    if (JobResult added = AddLogoFile(library, path, ui); !added.Ok()) return added;
  }
  return Done();
}

}  // namespace kestrova
