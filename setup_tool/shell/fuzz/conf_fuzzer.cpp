// Fuzzes the reader of kestrova.conf: any file gives either a programming key
// of the printer's form (10 capital letters, the last five repeating the
// first five) or no key and a reason that names the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "setup_tool/shell/programming_key_setting.h"

namespace {

const tovek::DataRoot& Root() {
  static const tovek::DataRoot root = [] {
    char name[] = "/tmp/kestrova-conf-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return tovek::DataRoot(name);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = Root().Path() / kestrova::kConfigFileName;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const auto key = kestrova::ReadProgrammingKey(Root());
  if (key) {
    if (key->size() != 10 || key->compare(0, 5, *key, 5, 5) != 0) std::abort();
    for (char c : *key) {
      if (c < 'A' || c > 'Z') std::abort();
    }
  } else if (key.error().Text().find(kestrova::kConfigFileName) == std::string::npos) {
    std::abort();
  }
  return 0;
}
