// Fuzzes PrintBitmap's BMP header reader on any file: what it accepts lies
// within the limits and inside the file, and what it sends has exactly the
// size its header promises; anything else sends nothing.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "service_object/print/bitmap.h"
#include "service_object/print/fuzz/counting_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovek::so::LittleEndianFile file;
  file.Assign(std::vector<BYTE>(data, data + size));
  tovek::so::CountingSink print;
  tovek::so::SendPrintBitmap(print, file);
  if (const auto h = tovek::so::ReadPrintBitmapHeader(file)) {
    if (h->dataOffset < 0 || h->height < 1 || h->height > 127 || h->rowSize < 1 || h->rowSize > 127) std::abort();
    if (!file.Holds(static_cast<uint64_t>(h->dataOffset), static_cast<uint64_t>(h->rowSize) * h->height)) std::abort();
    if (print.bytes != 3 + 4 + 4 + static_cast<size_t>(h->rowSize) * h->height) std::abort();
  } else if (print.bytes != 0) {
    std::abort();
  }
  return 0;
}
