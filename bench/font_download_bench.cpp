// The three large transfers to a virtual printer paced at a UART's rate, on
// the real clock, timed from the click to the job's end:
//   - the 64 KB font data image (FS C7): line time of its bytes plus the
//     6 s programming wait;
//   - the 196,608-byte firmware image (FS C8): line time plus the 9 s wait;
//   - a compound-word font (FS C9, JIS X 0208, 562,032 bytes in 2,196 blocks
//     of 256), each block answered before the next: line time plus the 5 s
//     pause after the entry, reported only (the answers cost what they cost);
//   - each job's processor time per byte (its thread) against 1 % of a
//     byte's line time.
// Line time is 10 bits a byte for every byte sent.
//
// By default at 115200 baud only (about 100 s); `--baud 9600,19200,115200`
// is the long form (the compound font alone takes 585 s of line time at 9600).
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/quiet_ui.h"
#include "bench/rates_option.h"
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

// A pseudo-terminal takes every write at once (its output count reads 0),
// where a UART's drain would wait until the bytes are on the line: the
// programming wait starts once the printer has taken what was sent, as it
// would after the drain of a real line. This stand-in for the drain runs on
// the job's thread, so it sleeps the line time of what is still unread, as
// the kernel's drain would, instead of looking every few microseconds: its
// looks would count as the tool's processor time.
class QuietUi : public tovek::bench::QuietUi {
 public:
  void SetStatusText(const std::string& text) override {
    if (text.rfind("Status : Programming ", 0) != 0 || text.find('%') != std::string::npos) return;
    const auto start = std::chrono::steady_clock::now();
    size_t unread;
    while ((unread = printerUnread()) > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      const uint64_t lineUs = uint64_t(unread) * 10 * 1000000 / baud;
      std::this_thread::sleep_for(std::chrono::microseconds(std::max<uint64_t>(lineUs, 200)));
    }
  }
  std::function<size_t()> printerUnread = [] { return size_t{0}; };
  uint32_t baud = 115200;
};

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct Run {
  double ms = 0;
  double cpuUs = 0;  // of the job's thread
  bool ok = false;
  std::string why;
};

// Runs one job against a fresh printer paced at `baud` on COM1.
Run Time(uint32_t baud, const std::function<JobResult(PrinterLink&)>& job) {
  tovek::vprinter::PrinterEngine engine({});
  tovek::vprinter::SerialPrinter::Options options;
  options.baud = baud;
  tovek::vprinter::SerialPrinter printer(engine, options);
  Run run;
  if (tovek::Status started = printer.Start(); !started) {
    run.why = started.error().Text();
    return run;
  }
  setenv("TOVEK_COM1", printer.DevicePath().c_str(), 1);
  MSComm comm;
  LinkSelection selection;
  selection.SPort = 1;
  selection.lineSettings = {baud};
  QuietUi ui;
  ui.printerUnread = [&printer] { return printer.Unread(); };
  ui.baud = baud;
  PrinterLink link(comm, selection, ui);
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ThreadCpuUs();
  const JobResult result = job(link);
  run.cpuUs = ThreadCpuUs() - cpu;
  run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  printer.Stop();
  run.ok = result.Ok();
  if (!run.ok) run.why = std::string(KindName(result.kind)) + ": " + result.text;
  return run;
}

double LineMs(size_t bytes, uint32_t baud) { return double(bytes) * 10.0 * 1000.0 / baud; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Font data, firmware and compound font downloads to a paced virtual printer"};
  std::vector<uint32_t> rates{115200};
  tovek::bench::AddRatesOption(app, rates);
  CLI11_PARSE(app, argc, argv);
  tovek::test::TempFolder dir("font-bench");
  tovek::DataRoot root(dir.Path() / "root");
  std::string error;
  if (!root.Prepare(tovek::DefaultSeedFolder(), &error)) {
    std::fprintf(stderr, "font_download_bench: %s\n", error.c_str());
    return 1;
  }
  const CodePageTable table = DefaultCodePageTable();
  const std::string firmware = (dir.Path() / "bench.firm").string();
  std::ofstream(firmware, std::ios::binary) << std::string(escpos::kFirmwareImageSize, '\x5A');
  const std::string compound = root.Resolve(kCodePageFolder).string() + "/ex_JISx0208.code";

  bool met = true;
  for (const uint32_t baud : rates) {
    const std::string rate = " at " + std::to_string(baud);
    tovek::bench::PrintHeader(("Font data, firmware and compound font downloads" + rate + " baud").c_str());
    auto report = [&](const std::string& name, const Run& run, size_t bytes, double fixedMs, double goal) {
      if (!run.ok) {
        std::fprintf(stderr, "font_download_bench: %s failed: %s\n", name.c_str(), run.why.c_str());
        met = false;
        return;
      }
      const double lineMs = LineMs(bytes, baud);
      met &= tovek::bench::Print({name, run.ms, lineMs + fixedMs, "ms", goal,
                                  std::to_string(bytes) + " bytes (line " + std::to_string(int(lineMs)) + " ms) + " +
                                      std::to_string(int(fixedMs)) + " ms of fixed waits"});
      // The tool's processor time per byte against 1 % of a byte's line time
      // (the programming and entry waits included: they must sleep).
      met &= tovek::bench::Print({name + ", tool CPU", run.cpuUs / double(bytes), 0.01 * lineMs * 1000 / double(bytes),
                                  "us/byte", 1.0, "its thread, against 1 % of the line time"});
    };
    // FS C7 + key, the image, GS I 1, ESC 0x88.
    report("font data image 64 KB" + rate, Time(baud, [&](PrinterLink& link) {
             return DownloadFontData(link, root, table, ReadModelName(root).value_or(""));
           }),
           12 + 65536 + 5, 6000, 1.02);
    report("firmware image 196,608 bytes" + rate, Time(baud, [&](PrinterLink& link) {
             return UpdateFirmware(link, root, firmware, false);
           }),
           12 + escpos::kFirmwareImageSize + 5, 9000, 1.02);
    const size_t n = FindCompoundFontFile("ex_JISx0208.code")->length;
    report("compound font JIS X 0208, answer per block" + rate, Time(baud, [&](PrinterLink& link) {
             return DownloadCompoundFont(link, root, compound);
           }),
           4 + escpos::CompoundBlockCount(n) * escpos::kCompoundBlockSize, kCompoundEntryPauseMs, 0);
  }
  return met ? 0 : 1;
}
