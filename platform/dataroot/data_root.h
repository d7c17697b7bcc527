// The setup tool's data root: where the files the tool names under
// "C:\Kestrova\" live on this machine.
//
// Chosen in this order: an explicit folder (--root DIR), the environment
// variable KESTROVA_HOME, $XDG_DATA_HOME/Kestrova, ~/.local/share/Kestrova.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovek {

class DataRoot {
 public:
  // explicitRoot empty: use the environment as described above.
  explicit DataRoot(std::filesystem::path explicitRoot = {});

  const std::filesystem::path& Path() const { return root_; }

  // Turns a path as the tool names it, under C:\Kestrova\ (e.g. "C:\Kestrova\Codepage Table\model_name",
  // any case of the drive and folder prefix) or a path relative to the root
  // ("testpage\rec1.p") into the file under the root: backslashes become
  // folders, names and case are kept. ".." parts and absolute paths outside the
  // root are refused with an empty result.
  std::filesystem::path Resolve(std::string_view toolPath) const;

  // A root is new while its folder does not exist or is empty.
  bool IsNew() const;

  // Makes a new root whole from the shipped data: the seed is copied into a
  // folder beside it and moved into place in one step, so a root is never
  // half seeded. An existing root is left as it stands, so a file the user
  // deleted stays deleted; AddMissing brings shipped files into it. False
  // with the reason in *error.
  bool Prepare(const std::filesystem::path& seedFolder, std::string* error = nullptr) const;

  // Copies every shipped file the root lacks (never overwriting one it has),
  // creating the root and folders as needed; *added gets the paths of the
  // files copied, relative to the root, in the seed's order. False with the
  // reason of the first failure (the files copied before it stay).
  bool AddMissing(const std::filesystem::path& seedFolder, std::vector<std::filesystem::path>* added,
                  std::string* error = nullptr) const;

 private:
  std::filesystem::path root_;
};

// Where the shipped seed data is: $KESTROVA_SEED, else the build's or install's data folder.
std::filesystem::path DefaultSeedFolder();

}  // namespace tovek
