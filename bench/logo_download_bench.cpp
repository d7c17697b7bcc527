// Logo download to a virtual printer paced at a UART's rate: 128 KB of logos
// (two 384 x 1360 BMPs, 130,574 bytes on the line) sent byte by byte with
// FS q, timed from the click to the printer holding the last byte, against
// the line time of the bytes sent (10 bits a byte).
//
// By default at 115200 baud (11 s); `--baud 9600,19200,115200` is the long
// form (136 s of line time at 9600).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "bench/quiet_ui.h"
#include "bench/rates_option.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/logos/logo_transfer.h"
#include "simulator/printer_engine.h"
#include "simulator/serial_side.h"

namespace {

using namespace kestrova;
namespace fs = std::filesystem;

using tovek::bench::QuietUi;

// An all-white 1-bit BMP of the given size (its raster is all 0, so it costs
// as much line time as any other picture of that size).
std::vector<uint8_t> WhiteBmp(int width, int height) {
  const int stride = (width + 31) / 32 * 4;
  const uint32_t size = 62 + uint32_t(stride) * uint32_t(height);
  std::vector<uint8_t> b(size, 0xFF);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, size, 4), put(6, 0, 4), put(10, 62, 4), put(14, 40, 4), put(18, uint32_t(width), 4),
      put(22, uint32_t(height), 4), put(26, 1, 2), put(28, 1, 2), put(30, 0, 4), put(34, size - 62, 4),
      put(38, 8000, 4), put(42, 8000, 4), put(46, 2, 4), put(50, 2, 4), put(54, 0, 4), put(58, 0x00FFFFFF, 4);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Logo download (FS q, byte by byte) to a paced virtual printer"};
  std::vector<uint32_t> rates{115200};
  tovek::bench::AddRatesOption(app, rates);
  CLI11_PARSE(app, argc, argv);
  tovek::test::TempFolder dir("logo-bench");
  tovek::DataRoot root(dir.Path() / "root");
  fs::create_directories(root.Path());
  LogoLibrary library(root);
  QuietUi ui;
  for (const char* name : {"first.bmp", "second.bmp"}) {
    const fs::path path = dir.Path() / name;
    const std::vector<uint8_t> bmp = WhiteBmp(384, 1360);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    if (!AddLogoFile(library, path, ui).Ok()) {
      std::fprintf(stderr, "logo_download_bench: %s\n", ui.texts.empty() ? "add failed" : ui.texts.back().c_str());
      return 1;
    }
  }

  tovek::bench::PrintHeader("Logo download (FS q, byte by byte)");
  bool met = true;
  for (const uint32_t baud : rates) {
    tovek::vprinter::PrinterEngine engine({});
    tovek::vprinter::SerialPrinter::Options options;
    options.baud = baud;
    tovek::vprinter::SerialPrinter printer(engine, options);
    if (tovek::Status started = printer.Start(); !started) {
      std::fprintf(stderr, "logo_download_bench: %s\n", started.error().Text().c_str());
      return 1;
    }
    setenv("TOVEK_COM1", printer.DevicePath().c_str(), 1);

    MSComm comm;
    LinkSelection selection;
    selection.SPort = 1;
    selection.lineSettings = {baud};
    PrinterLink link(comm, selection, ui);
    const auto start = std::chrono::steady_clock::now();
    const JobResult result = DownloadLogos(link, library);
    const auto sent = std::chrono::steady_clock::now();
    const size_t wire = 3 + (4 + 8 * 48 * 170) * 2 + 3;
    const auto bound = std::chrono::seconds(wire * 20 / baud + 30);
    while (engine.ReceivedCount() < wire && std::chrono::steady_clock::now() - sent < bound)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    printer.Stop();
    if (!result.Ok() || engine.ReceivedCount() != wire) {
      std::fprintf(stderr, "logo_download_bench: %s (%zu of %zu bytes received)\n", result.text.c_str(),
                   static_cast<size_t>(engine.ReceivedCount()), wire);
      return 1;
    }
    // The printer's own record of its last byte, on the monotonic clock.
    const auto received = std::chrono::steady_clock::time_point(std::chrono::microseconds(printer.LastTakenUs()));
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double lineMs = double(wire) * 10.0 * 1000.0 / baud;
    met &= tovek::bench::Print({"logo download 128 KB at " + std::to_string(baud), ms(received - start), lineMs, "ms",
                                1.10,
                                std::to_string(wire) + " bytes; job returned after " +
                                    std::to_string(int(ms(sent - start))) + " ms"});
  }
  return met ? 0 : 1;
}
