// Fuzzes the .reg reader: any text is read or refused with a reason, never
// crashes; a text it reads, written out and read again, is written the same
// (nothing read is lost or changed by a round through the file).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_store.h"

namespace {

// The tree the text stands for, written out; false when the text is refused.
bool ReadAndWrite(std::string_view text, std::string* written, std::string* error) {
  tovek::reg::Tree tree;
  if (!tovek::reg::ParseRegTree(text, "fuzz.reg", true, &tree, error)) return false;
  *written = tovek::reg::WriteRegText(tree);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The two ways of reading agree: changes applied one by one, or straight into a tree.
  std::vector<tovek::reg::Change> changes;
  std::string error;
  const bool read = tovek::reg::ParseRegText(text, "fuzz.reg", true, &changes, &error);
  if (!read && error.rfind("fuzz.reg:", 0) != 0) std::abort();  // a refusal names the file and the line
  std::string first;
  if (ReadAndWrite(text, &first, &error) != read) std::abort();
  if (!read) return 0;
  tovek::reg::Tree applied;
  tovek::reg::ApplyChanges(applied, changes);
  if (tovek::reg::WriteRegText(applied) != first) std::abort();

  std::string second;
  if (!ReadAndWrite(first, &second, &error)) std::abort();  // what was written reads again
  if (second != first) std::abort();                         // and is written the same
  return 0;
}
