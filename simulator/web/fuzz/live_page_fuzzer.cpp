// Fuzz target of the live view's page: any byte stream through the printer
// engine and renderer into a live view, then the page of what it kept; and
// the bytes themselves as a text of the log. Whatever a receipt prints, its
// escaped text holds no markup character, no control character but a tab,
// and only UTF-8 (glibc's iconv is the judge), and a receipt's HTML is one
// line, as the event stream sends it.
#include <iconv.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "simulator/printer_engine.h"
#include "simulator/render/fuzz/fuzz_fonts.h"
#include "simulator/render/receipt_renderer.h"
#include "simulator/render/render_setup.h"
#include "simulator/web/live_page.h"
#include "simulator/web/live_view.h"

namespace {

using namespace tovek::vprinter;

bool ValidUtf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  std::string in = text;
  std::vector<char> out(4 * text.size() + 4);
  char* from = in.data();
  char* to = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  const bool valid = iconv(cd, &from, &inLeft, &to, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  return valid;
}

void CheckEscaped(const std::string& text) {
  const std::string html = EscapeHtml(text);
  for (const char c : html) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '<' || c == '>' || c == '"' || c == '\'' || (b < 0x20 && c != '\t') || b == 0x7F) std::abort();
  }
  if (!ValidUtf8(html)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  CheckEscaped(raw);
  MarkOf(raw);

  LiveView::Options limits;
  limits.keep = 4;
  limits.logLines = 16;
  LiveView view(limits, nullptr);
  {
    PrinterEngine::Options options;
    options.logMemoryLines = 0;
    options.defaultFontImage = FuzzFonts().fontImage;
    options.logListener = &view;
    PrinterEngine engine(options);
    RenderOptions render;
    render.fonts = FuzzFonts();
    render.maxPageDots = 2000;
    ReceiptRenderer renderer(render, view);
    engine.SetPageObserver(&renderer);
    engine.Receive(std::span(data, size));
    engine.PortClosed();
    engine.FlushPage();
    engine.SetPageObserver(nullptr);
  }
  view.Stop();
  const auto kept = view.After(0);
  if (kept.size() > limits.keep) std::abort();
  for (const auto& r : kept) {
    if (r->log.size() > limits.logLines) std::abort();
    for (const std::string& line : r->log) {
      if (line.size() > LiveView::kMaxLineBytes + 4) std::abort();
      CheckEscaped(line);
    }
    if (ReceiptHtml(*r).find_first_of("\r\n") != std::string::npos) std::abort();
  }
  PageHtml("fuzz", kept, limits.keep);
  return 0;
}
