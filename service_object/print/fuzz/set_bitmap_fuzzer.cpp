// Fuzzes SetBitmap's BMP header reader on any file: what it accepts fits the
// bitmap's work areas, and what it sends has exactly the size its header
// promises; anything else sends nothing.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "service_object/print/bitmap.h"
#include "service_object/print/fuzz/counting_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovek::so::LittleEndianFile file;
  file.Assign(std::vector<BYTE>(data, data + size));
  tovek::so::CountingSink set;
  tovek::so::SendSetBitmap(set, file);
  if (const auto h = tovek::so::ReadSetBitmapHeader(file)) {
    if (h->widthBytes < 1 || h->bands < 1 || h->widthBytes * h->bands > 468) std::abort();
    if (set.bytes != 4 + 8 * static_cast<size_t>(h->widthBytes) * h->bands) std::abort();
  } else if (set.bytes != 0) {
    std::abort();
  }
  return 0;
}
