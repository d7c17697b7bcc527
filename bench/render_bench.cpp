// The receipt renderer's cost against the line time of the bytes it draws at
// 115200 baud (10 bits a byte):
//   - a 50 KB receipt (a logo, styled text, barcodes and a QR code, a cut):
//     the engine with the renderer writing its PNG, the goal 1 % of the line
//     time; the engine alone beside it;
//   - a receipt of 1 m of paper, once of text lines and once of one raster
//     image: the time reported next to its line time.
// Each figure is the processor time of the fastest of nine runs, in process,
// without a line (a busy machine does not count against the renderer).
#include <algorithm>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/report.h"
#include "escpos/commands.h"
#include "platform/testing/temp_folder.h"
#include "simulator/printer_engine.h"
#include "simulator/render/receipt_renderer.h"
#include "simulator/render/render_setup.h"

namespace {

using namespace tovek::vprinter;
using escpos::kEsc;
using escpos::kGs;
using Bytes = std::vector<uint8_t>;

constexpr double kBaud = 115200;

void Add(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void Add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes Raster(int widthBytes, int rows, uint32_t seed) {
  const escpos::Sequence head =
      escpos::RasterImage(escpos::kRasterNormal, static_cast<uint16_t>(widthBytes), static_cast<uint16_t>(rows));
  Bytes b(head.begin(), head.end());
  std::mt19937 random(seed);
  for (int i = 0; i < widthBytes * rows; ++i) b.push_back(static_cast<uint8_t>(random()));
  return b;
}

Bytes FiftyKilobyteReceipt() {
  Bytes b = {kEsc, '@', kEsc, 'a', 1};
  const Bytes logo = Raster(48, 120, 1);
  b.insert(b.end(), logo.begin(), logo.end());
  Add(b, {kEsc, '!', 0x30});
  Add(b, "CORNER GROCERY\n");
  Add(b, {kEsc, '!', 0, kEsc, 'a', 0});
  const Bytes barcodes = [] {
    Bytes c = {kEsc, 'a', 1, kGs, 'h', 60, kGs, 'w', 3, kGs, 'H', 2, kGs, 'k', 67, 13};
    Add(c, "4902720005074");
    Add(c, {kGs, 'k', 73, 12});
    Add(c, "{BR-2024-0042");
    const std::string url = "https://example.com/receipt/4711";
    Add(c, {kGs, '(', 'k', 3, 0, 49, 67, 5, kGs, '(', 'k', static_cast<uint8_t>(url.size() + 3), 0, 49, 80, 48});
    Add(c, url);
    Add(c, {kGs, '(', 'k', 3, 0, 49, 81, 48, kEsc, 'a', 0});
    return c;
  }();
  for (int line = 0; b.size() + barcodes.size() + 8 < 50000; ++line) {
    if (line % 10 == 0) Add(b, {kEsc, 'E', 1});
    if (line % 17 == 0) Add(b, {kGs, '!', 0x11});
    char text[64];
    std::snprintf(text, sizeof text, "%3d x Article number %05d          %8.2f\n", line % 7 + 1, line * 37 % 100000,
                  (line * 131 % 10000) / 100.0);
    Add(b, text);
    if (line % 17 == 0) Add(b, {kGs, '!', 0});
    if (line % 10 == 0) Add(b, {kEsc, 'E', 0});
  }
  b.insert(b.end(), barcodes.begin(), barcodes.end());
  Add(b, {kGs, 'V', 66, 0});
  return b;
}

Bytes MetreOfText() {
  Bytes b = {kEsc, '@'};
  for (int line = 0; line < 1000 * kDotsPerMm / kDefaultLineSpacing; ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d The quick brown fox jumps over the lazy dog.\n", line);
    Add(b, text);
  }
  Add(b, {kGs, 'V', 0});
  return b;
}

Bytes MetreOfImage() {
  Bytes b = Raster(72, 1000 * kDotsPerMm, 2);
  Add(b, {kGs, 'V', 0});
  return b;
}

// Processor time of this thread.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

enum class Output { kNone, kMemory, kPng };

// The fastest of nine runs of `stream` through an engine: without the
// renderer, with it keeping the receipt in memory, or writing it as a PNG; ms.
double Time(const Bytes& stream, Output output, const FontDefaults& fonts) {
  const bool render = output != Output::kNone;
  double best = 1e30;
  for (int run = 0; run < 9; ++run) {
    tovek::test::TempFolder folder;
    const double start = CpuMs();
    {
      PrinterEngine::Options options;
      options.defaultFontImage = fonts.fontImage;
      options.logMemoryLines = 0;
      PrinterEngine engine(options);
      PngFolderSink files(folder.Path().string());
      MemorySink memory;
      RenderOptions ro;
      ro.fonts = fonts;
      ReceiptRenderer renderer(ro, output == Output::kPng ? static_cast<ReceiptSink&>(files) : memory);
      if (render) engine.SetPageObserver(&renderer);
      for (size_t at = 0; at < stream.size(); at += 4096) {
        engine.Receive(std::span(stream).subspan(at, std::min<size_t>(4096, stream.size() - at)));
      }
      engine.FlushPage();
      engine.SetPageObserver(nullptr);
      if (files.Written().size() + memory.receipts.size() != (render ? 1u : 0u)) {
        std::fprintf(stderr, "render_bench: not one receipt\n");
      }
    }
    best = std::min(best, CpuMs() - start);
  }
  return best;
}

double LineMs(const Bytes& b) { return b.size() * 10.0 / kBaud * 1000.0; }

}  // namespace

int main() {
  FontDefaults fonts;
  std::string error;
  if (!LoadFontImage(DefaultFontImagePath(), &fonts.fontImage, &error)) {
    std::fprintf(stderr, "render_bench: %s\n", error.c_str());
    return 1;
  }
  fonts.compoundFolder = DefaultCompoundFontFolder();
  tovek::bench::PrintHeader("Receipt renderer against the line time at 115200 baud");
  bool ok = true;
  const Bytes receipt = FiftyKilobyteReceipt();
  const double engineOnly = Time(receipt, Output::kNone, fonts);
  const double drawn = Time(receipt, Output::kMemory, fonts);
  const double written = Time(receipt, Output::kPng, fonts);
  char note[96];
  std::snprintf(note, sizeof note, "%zu bytes; engine alone %.1f ms, without the PNG %.1f ms", receipt.size(),
                engineOnly, drawn);
  ok &= tovek::bench::Print({"50 KB receipt: engine + renderer + PNG", written, LineMs(receipt), "ms", 0.01, note});
  for (const auto& [name, stream] : {std::pair<std::string, Bytes>{"1 m receipt of text lines", MetreOfText()},
                                     std::pair<std::string, Bytes>{"1 m receipt of one raster image", MetreOfImage()}}) {
    tovek::bench::Print({name, Time(stream, Output::kPng, fonts), LineMs(stream), "ms", 0,
                         std::to_string(stream.size()) + " bytes, 8000 dot rows"});
  }
  return ok ? 0 : 1;
}
