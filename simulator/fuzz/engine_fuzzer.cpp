// Fuzzes the virtual printer's engine: any bytes, taken in any chunks, with
// silences between them. The first byte seeds the chunking; the rest is the
// byte stream. Property: outside the download modes, after any input and a
// silence of the stalled-command bound, a status request is answered with the
// printer's status.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "escpos/commands.h"
#include "platform/time/tick.h"
#include "simulator/printer_engine.h"

namespace {

using tovek::vprinter::PrinterEngine;

tovek::ManualClock& Clock() {
  static tovek::ManualClock clock(1);
  static tovek::ScopedClock scoped(clock);
  return clock;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tovek::ManualClock& clock = Clock();
  PrinterEngine::Options options;
  options.logMemoryLines = 64;
  options.settings.programmingMs = 20;
  PrinterEngine engine(options);

  uint32_t seed = data[0] * 2654435761u + 1;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const std::span<const uint8_t> stream(data + 1, size - 1);
  for (size_t pos = 0; pos < stream.size();) {
    const size_t n = std::min<size_t>(stream.size() - pos, next() % 64 + 1);
    engine.Receive(stream.subspan(pos, n));
    pos += n;
    const uint32_t pause = next() % 8;
    if (pause >= 5) {  // a pause on the line, shorter or longer than the bound
      engine.Poll();
      clock.Advance(pause == 7 ? tovek::vprinter::kStalledCommandMs : 37);
      engine.Poll();
    }
    engine.TakeAnswers(true);
  }

  // A silence of the bound (the programming after an image ends in it too).
  engine.Poll();
  clock.Advance(tovek::vprinter::kStalledCommandMs);
  engine.Poll();
  if (engine.InDownloadMode()) return 0;
  engine.TakeAnswers(true);
  engine.Receive(escpos::TransmitStatus(escpos::kPrinterStatus).Bytes());
  const std::vector<uint8_t> answers = engine.TakeAnswers(true);
  const uint8_t expected = engine.State().drawerOpen ? escpos::kStatusPin3Low : engine.Settings().status;
  if (answers.size() != 1 || answers[0] != expected) std::abort();
  return 0;
}
