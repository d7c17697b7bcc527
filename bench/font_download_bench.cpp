// The three large transfers to a virtual printer whose line runs at 115200
// baud, on the real clock, timed from the click to the job's end:
//   - the 64 KB font data image (FS C7): line time of its bytes plus the
//     6 s programming wait;
//   - the 196,608-byte firmware image (FS C8): line time plus the 9 s wait;
//   - a compound-word font (FS C9, JIS X 0208, 562,032 bytes in 2,196 blocks
//     of 256), each block answered before the next: line time plus the 5 s
//     pause after the entry, reported only (the answers cost what they cost).
// Line time is 10 bits a byte for every byte sent.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "platform/dataroot/data_root.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"
#include "simulator/printer_engine.h"
#include "simulator/serial_side.h"

namespace {

using namespace kestrova;
namespace fs = std::filesystem;

constexpr uint32_t kBaud = 115200;

// A pseudo-terminal takes every write at once (its output count reads 0),
// where a UART's drain would wait until the bytes are on the line: the
// programming wait starts once the printer has taken what was sent, as it
// would after the drain of a real line.
class QuietUi : public JobUi {
 public:
  tovek::MessageResult Message(const std::string& text, const std::string&, tovek::MessageButtons) override {
    texts.push_back(text);
    return tovek::MessageResult::Ok;
  }
  void ProcessEvents() override {}
  void SetStatusText(const std::string& text) override {
    if (text.rfind("Status : Programming ", 0) != 0 || text.find('%') != std::string::npos) return;
    const auto start = std::chrono::steady_clock::now();
    while (printerUnread() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::function<size_t()> printerUnread = [] { return size_t{0}; };
  std::vector<std::string> texts;
};

struct Run {
  double ms = 0;
  bool ok = false;
  std::string why;
};

// Runs one job against a fresh paced printer on COM1.
Run Time(const std::function<JobResult(PrinterLink&)>& job) {
  tovek::vprinter::PrinterEngine engine({});
  tovek::vprinter::SerialPrinter::Options options;
  options.baud = kBaud;
  tovek::vprinter::SerialPrinter printer(engine, options);
  Run run;
  if (!printer.Start(&run.why)) return run;
  setenv("TOVEK_COM1", printer.DevicePath().c_str(), 1);
  MSComm comm;
  LinkSelection selection;
  selection.SPort = 1;
  selection.Sbaud = "115200,n,8,1";
  QuietUi ui;
  ui.printerUnread = [&printer] { return printer.Unread(); };
  PrinterLink link(comm, selection, ui);
  const auto start = std::chrono::steady_clock::now();
  const JobResult result = job(link);
  run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  printer.Stop();
  run.ok = result.Ok();
  if (!run.ok) run.why = std::string(KindName(result.kind)) + ": " + result.text;
  return run;
}

double LineMs(size_t bytes) { return double(bytes) * 10.0 * 1000.0 / kBaud; }

}  // namespace

int main() {
  tovek::test::TempFolder dir("font-bench");
  tovek::DataRoot root(dir.Path() / "root");
  std::string error;
  if (!root.Prepare(tovek::DefaultSeedFolder(), &error)) {
    std::fprintf(stderr, "font_download_bench: %s\n", error.c_str());
    return 1;
  }
  const CodePageTable table = DesignCodePageTable();
  const std::string firmware = (dir.Path() / "bench.firm").string();
  std::ofstream(firmware, std::ios::binary) << std::string(kFirmwareImageSize, '\x5A');
  const std::string compound = root.Resolve(kCodePageFolder).string() + "/ex_JISx0208.code";

  tovek::bench::PrintHeader("Font data, firmware and compound font downloads at 115200 baud");
  bool met = true;
  auto report = [&](const char* name, const Run& run, size_t bytes, double fixedMs, double goal) {
    if (!run.ok) {
      std::fprintf(stderr, "font_download_bench: %s failed: %s\n", name, run.why.c_str());
      met = false;
      return;
    }
    const double limit = LineMs(bytes) + fixedMs;
    met &= tovek::bench::Print({name, run.ms, limit, "ms", goal,
                                std::to_string(bytes) + " bytes (line " + std::to_string(int(LineMs(bytes))) +
                                    " ms) + " + std::to_string(int(fixedMs)) + " ms of fixed waits"});
  };

  // FS C7 + key, the image, GS I 1, ESC 0x88.
  report("font data image 64 KB", Time([&](PrinterLink& link) {
           return DownloadFontData(link, root, table, ReadModelName(root));
         }),
         12 + 65536 + 5, 6000, 1.02);
  report("firmware image 196,608 bytes", Time([&](PrinterLink& link) {
           return UpdateFirmware(link, root, firmware, false);
         }),
         12 + kFirmwareImageSize + 5, 9000, 1.02);
  const size_t n = FindCompoundFontFile("ex_JISx0208.code")->length;
  report("compound font JIS X 0208, answer per block", Time([&](PrinterLink& link) {
           return DownloadCompoundFont(link, root, compound);
         }),
         4 + CompoundBlockCount(n) * kCompoundBlockSize, kCompoundEntryPauseMs, 0);
  return met ? 0 : 1;
}
