// The receipt renderer's cost against the line time of the bytes it draws at
// 115200 baud (10 bits a byte):
//   - a 50 KB receipt (a logo, styled text, barcodes and a QR code, a cut):
//     the engine with the renderer writing its PNG, the goal 1 % of the line
//     time; the engine alone beside it;
//   - a receipt of 1 m of paper, once of text lines and once of one raster
//     image: the time reported next to its line time;
//   - a receipt of 1 MB in the generic profile (text in four code tables, in
//     UTF-8 and in GB18030, pictures, barcodes and QR codes): the time a
//     megabyte takes against the line time of a megabyte, the goal 1 %.
// Each figure is the processor time of the fastest of nine runs, in process,
// without a line (a busy machine does not count against the renderer).
#include <iconv.h>
#include <time.h>

#include <algorithm>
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
void Add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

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

// UTF-8 text in a charset (the bench's own conversion).
Bytes Encoded(const std::string& utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  std::string in = utf8;
  Bytes out(4 * in.size() + 8);
  char* inp = in.data();
  char* outp = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size(), outLeft = out.size();
  iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

Bytes MegabyteGenericReceipt() {
  constexpr uint8_t kFs = 0x1C;
  Bytes b = {kEsc, '@'};
  const struct {
    uint8_t table;
    const char* charset;
    const char* text;
  } kLines[] = {{17, "CP866", "Кофе с молоком            3.50"}, {16, "CP1252", "Crème brûlée à la carte    4.20"},
                {15, "ISO-8859-7", "Καφές ελληνικός            2.80"}, {48, "CP1254", "Türk kahvesi şekerli        2.90"}};
  const Bytes utf8On = {kFs, '(', 'C', 2, 0, 48, 2}, utf8Off = {kFs, '(', 'C', 2, 0, 48, 1};
  const Bytes gb = Encoded("合计金额 收据编号 谢谢光临", "GB18030");
  for (int block = 0; b.size() < 1024 * 1024 - 20000; ++block) {
    for (int line = 0; line < 12; ++line) {
      const auto& l = kLines[line % 4];
      if (line == 8) {
        Add(b, utf8On);
        Add(b, "Ωμέγα 你好世界 ありがとう 안녕 €\n");
        Add(b, utf8Off);
      } else if (line == 9) {
        Add(b, {kFs, '&'});
        b.insert(b.end(), gb.begin(), gb.end());
        Add(b, {'\n', kFs, '.'});
      } else {
        Add(b, {kEsc, 't', l.table});
        const Bytes text = Encoded(l.text, l.charset);
        b.insert(b.end(), text.begin(), text.end());
        char number[16];
        std::snprintf(number, sizeof number, " %05d\n", block * 12 + line);
        Add(b, number);
      }
    }
    const Bytes picture = Raster(72, 120, static_cast<uint32_t>(block));
    b.insert(b.end(), picture.begin(), picture.end());
    if (block % 4 == 0) {
      Add(b, {kGs, 'h', 60, kGs, 'w', 2, kGs, 'H', 2, kGs, 'k', 67, 13});
      Add(b, "4902720005074");
      Add(b, {kGs, 'k', 73, 12});
      Add(b, "{BR-2024-0042");
      const std::string url = "https://example.com/receipt/" + std::to_string(block);
      Add(b, {kGs, '(', 'k', 3, 0, 49, 67, 4, kGs, '(', 'k', static_cast<uint8_t>(url.size() + 3), 0, 49, 80, 48});
      Add(b, url);
      Add(b, {kGs, '(', 'k', 3, 0, 49, 81, 48});
    }
  }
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
double Time(const Bytes& stream, Output output, const FontDefaults& fonts, PrinterProfile profile = {}) {
  const bool render = output != Output::kNone;
  double best = 1e30;
  for (int run = 0; run < 9; ++run) {
    tovek::test::TempFolder folder;
    const double start = CpuMs();
    {
      PrinterEngine::Options options;
      options.defaultFontImage = fonts.fontImage;
      options.logMemoryLines = 0;
      options.profile = profile;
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
  if (tovek::Status loaded = LoadFontImage(DefaultFontImagePath(), &fonts.fontImage); !loaded) {
    std::fprintf(stderr, "render_bench: %s\n", loaded.error().Text().c_str());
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
  const Bytes megabyte = MegabyteGenericReceipt();
  const double perMegabyte = 1024.0 * 1024.0 / static_cast<double>(megabyte.size());
  std::snprintf(note, sizeof note, "%zu bytes, drawn from the system fonts", megabyte.size());
  ok &= tovek::bench::Print({"1 MB receipt, generic profile: ms a MB", Time(megabyte, Output::kPng, fonts,
                                                                         {Profile::kGeneric}) * perMegabyte,
                             LineMs(megabyte) * perMegabyte, "ms", 0.01, note});
  return ok ? 0 : 1;
}
