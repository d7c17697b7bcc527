// Fuzzes the .reg reader: any text is read or refused with a reason, never
// crashes. A text it reads gives the same tree however it is cut into pieces,
// written out and read again it is written the same (nothing read is lost or
// changed by a round through the file), and the reading of one key alone
// agrees with the key in the whole tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_store.h"

namespace {

using tovek::reg::Key;
using tovek::reg::ReadOptions;
using tovek::reg::Tree;

// The tree the text stands for, written out; false when the text is refused.
bool ReadAndWrite(std::string_view text, const ReadOptions& options, std::string* written, std::string* error) {
  Tree tree;
  if (!tovek::reg::ParseRegTree(text, "fuzz.reg", options, &tree, error)) return false;
  *written = tovek::reg::WriteRegText(tree);
  return true;
}

// The paths of every key in the tree, depth first.
void Paths(Key key, std::vector<std::string>& path, std::vector<std::vector<std::string>>* all) {
  all->push_back(path);
  for (Key child : key.Children()) {
    path.emplace_back(child.Name());
    Paths(child, path, all);
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadOptions options;
  options.allowEmpty = true;
  std::string first, error;
  const bool read = ReadAndWrite(text, options, &first, &error);
  if (!read && error.rfind("fuzz.reg:", 0) != 0) std::abort();  // a refusal names the file and the line

  // Read in small pieces, lines are cut anywhere: the same tree, or the same refusal.
  for (const size_t piece : {1, 3, 64}) {
    options.piece = piece;
    std::string cut, cutError;
    if (ReadAndWrite(text, options, &cut, &cutError) != read) std::abort();
    if (read ? cut != first : cutError != error) std::abort();
  }
  options.piece = 0;
  if (!read) return 0;

  std::string second;
  if (!ReadAndWrite(first, options, &second, &error)) std::abort();  // what was written reads again
  if (second != first) std::abort();                                  // and is written the same

  // Each key (a few at most) read alone is the key of the whole tree.
  Tree whole;
  if (!tovek::reg::ParseRegTree(text, "fuzz.reg", options, &whole, &error)) std::abort();
  std::vector<std::vector<std::string>> paths;
  for (int root = 0; root < tovek::reg::kRootCount && paths.size() < 16; ++root) {
    std::vector<std::vector<std::string>> ofRoot;
    std::vector<std::string> path;
    Paths(whole.Root(root), path, &ofRoot);
    for (std::vector<std::string>& p : ofRoot) {
      if (paths.size() >= 16) break;
      ReadOptions only = options;
      only.keepTrailer = false;
      only.only.emplace(root, p);
      Tree alone;
      if (!tovek::reg::ParseRegTree(text, "fuzz.reg", only, &alone, &error)) std::abort();
      const Key found = alone.Find(root, p);
      if (!found) std::abort();
      if (tovek::reg::WriteRegText(root, p, found) != tovek::reg::WriteRegText(root, p, whole.Find(root, p)))
        std::abort();
      paths.push_back(std::move(p));
    }
  }
  return 0;
}
