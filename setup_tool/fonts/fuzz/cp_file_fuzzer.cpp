// Fuzzes the code page font file reader: any text gives the two fonts or a
// reason naming the file, never both, and the image bytes only from StrToVal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "setup_tool/fonts/font_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto font = kestrova::ParseCodePageFont(text, "F.CP");
  if (!font && font.error().Text().rfind("Code page file F.CP: ", 0) != 0) std::abort();
  // The item reader ends, and gives items only from within the text.
  kestrova::ItemReader items(text);
  size_t count = 0;
  while (auto item = items.Next()) {
    if (item->data() < text.data() || item->data() + item->size() > text.data() + text.size()) std::abort();
    if (++count > size + 1) std::abort();
  }
  return 0;
}
