// Fuzz target of the receipt renderer: any byte stream through the printer
// engine with the renderer attached, in pieces (so data parts stream), then
// the port closed and the page flushed. The first byte chooses the paper,
// whether ESC @ clears the bit image, the profile and its double-byte set. Pages are kept short so their greatest length is reached;
// a receipt longer than that, or of no width, is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "simulator/printer_engine.h"
#include "simulator/render/fuzz/fuzz_fonts.h"
#include "simulator/render/receipt_renderer.h"
#include "simulator/render/render_setup.h"

namespace {

using namespace tovek::vprinter;

constexpr int kPageDots = 3000;

class CheckingSink : public ReceiptSink {
 public:
  std::string Take(Receipt receipt) override {
    if (receipt.dots.Height() > kPageDots || receipt.dots.Width() <= 0) std::abort();
    return "checked";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const size_t split = data[1];
  std::span<const uint8_t> bytes(data + 2, size - 2);

  PrinterEngine::Options eo;
  eo.defaultFontImage = FuzzFonts().fontImage;
  eo.logMemoryLines = 0;
  eo.settings.initClearsBitImage = options & 1;
  eo.profile.kind = options & 4 ? Profile::kGeneric : Profile::kKx510;
  eo.profile.doubleByte = static_cast<DoubleByteSetId>((options >> 3) & 3);
  PrinterEngine engine(eo);
  CheckingSink sink;
  RenderOptions ro;
  ro.fonts = FuzzFonts();
  ro.paperMm = options & 2 ? 58 : 80;
  ro.maxPageDots = kPageDots;
  ReceiptRenderer renderer(ro, sink);
  engine.SetPageObserver(&renderer);
  // In pieces of `split` bytes, so long data parts arrive in several chunks.
  const size_t piece = split ? split : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece) engine.Receive(bytes.subspan(at, std::min(piece, bytes.size() - at)));
  engine.PortClosed();
  engine.FlushPage();
  engine.SetPageObserver(nullptr);
  return 0;
}
