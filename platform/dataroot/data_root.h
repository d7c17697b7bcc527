// The setup tool's data root: where the files the design keeps under
// "C:\Kestrova\" live on this machine.
//
// Chosen in this order: an explicit folder (--root DIR), the environment
// variable KESTROVA_HOME, $XDG_DATA_HOME/Kestrova, ~/.local/share/Kestrova.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovek {

class DataRoot {
 public:
  // explicitRoot empty: use the environment as described above.
  explicit DataRoot(std::filesystem::path explicitRoot = {});

  const std::filesystem::path& Path() const { return root_; }

  // Turns a design path under C:\Kestrova\ (e.g. "C:\Kestrova\Codepage Table\model_name",
  // any case of the drive and folder prefix) or a path relative to the root
  // ("testpage\rec1.p") into the file under the root: backslashes become
  // folders, names and case are kept. ".." parts and absolute paths outside the
  // root are refused with an empty result.
  std::filesystem::path Resolve(std::string_view designPath) const;

  // Creates the root if needed and seeds it with the shipped data: every file
  // under seedFolder that the root lacks is copied in (existing files are never
  // overwritten). Returns false with the reason in *error.
  bool Prepare(const std::filesystem::path& seedFolder, std::string* error = nullptr) const;

 private:
  std::filesystem::path root_;
};

// Where the shipped seed data is: $KESTROVA_SEED, else the build's or install's data folder.
std::filesystem::path DefaultSeedFolder();

}  // namespace tovek
