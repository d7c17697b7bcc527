// The network line beside the serial one: two transfers to a virtual printer
// on the real clock, once over a pseudo-terminal paced at 115200 baud and once
// over a TCP connection to the printer listening on 127.0.0.1 (bytes taken as
// they come, as a network printer's raw port does):
//   - the 64 KB font data image of the setup tool (FS C7, the key, 65,536
//     bytes in blocks), from the click until the printer has taken the image
//     (the programming wait that follows is the tool's fixed wait, not the line's);
//   - PrintNormal of the 4 KB receipt through the service object, from the
//     call until the printer has taken its last byte.
// Each row gives the elapsed time and the bytes a second; the serial rows
// are held against their line time (10 bits a byte), the TCP rows against
// the serial row's time (how much faster the network line is). For TCP a row
// more counts the segments the transfer took at the printer's side (its
// reads) against what whole segments make of it: one per 1400 bytes, one per
// answered step, two more.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/link_bench.h"
#include "bench/report.h"
#include "bench/service_object_support.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/dataroot/data_root.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/font_image.h"

namespace {

using namespace kestrova;
using tovek::bench::PacedPrinter;

constexpr uint32_t kBaud = 115200;
constexpr size_t kFontImageWire = 12 + 65536;  // FS C7, the key, the image

struct Transfer {
  bool ok = false;
  double ms = 0;    // elapsed until the printer took the last byte of the transfer
  size_t bytes = 0;
  uint64_t reads = 0;    // of the printer's line during the transfer (one run)
  uint64_t answers = 0;  // answered steps in the transfer
  std::string why;
};

// A job's UI that notes when the programming wait begins: the image has been
// sent by then; the time is the printer's record of its last byte.
class ImageUi : public JobUi {
 public:
  explicit ImageUi(PacedPrinter& printer) : printer_(printer) {}
  tovek::MessageResult Message(const std::string& text, const std::string&, tovek::MessageButtons) override {
    texts.push_back(text);
    return tovek::MessageResult::Ok;
  }
  void ProcessEvents() override {}
  void SetStatusText(const std::string& text) override {
    if (imageTakenUs >= 0 || text.rfind("Status : Programming ", 0) != 0) return;
    if (printer_.WaitForBytes(kFontImageWire)) {
      imageTakenUs = printer_.LastByteMicros();
      imageReads = printer_.Reads();
    }
  }
  int64_t imageTakenUs = -1;
  uint64_t imageReads = 0;
  std::vector<std::string> texts;

 private:
  PacedPrinter& printer_;
};

Transfer FontImageDownload(const tovek::DataRoot& root, bool tcp) {
  PacedPrinter printer(tcp ? 0 : kBaud, {}, tcp);
  Transfer t;
  if (!printer.Ok()) {
    t.why = printer.Error();
    return t;
  }
  printer.MapComPort(1);
  MSComm comm;
  LinkSelection selection;
  selection.SPort = 1;
  selection.lineSettings = {115200};
  ImageUi ui(printer);
  PrinterLink link(comm, selection, ui);
  const int64_t start = tovek::bench::MonotonicMicros();
  const JobResult result = DownloadFontData(link, root, DefaultCodePageTable(), ReadModelName(root).value_or(""));
  t.ok = result.Ok() && ui.imageTakenUs >= 0;
  if (!t.ok) t.why = std::string(KindName(result.kind)) + ": " + result.text;
  t.ms = double(ui.imageTakenUs - start) / 1000.0;
  t.bytes = kFontImageWire;
  t.reads = ui.imageReads;
  t.answers = 1;  // the entry
  return t;
}

Transfer ReceiptThroughTheServiceObject(bool tcp) {
  Transfer t;
  tovek::test::TempFolder folder;
  PacedPrinter printer(tcp ? 0 : kBaud, {}, tcp);
  if (!printer.Ok() || !tovek::bench::PrepareRegistry(folder, kBaud)) {
    t.why = printer.Ok() ? "cannot prepare the registry" : printer.Error();
    return t;
  }
  printer.MapComPort(1);
  tovek::ComPtr<IDispatch> so;
  CLSID clsid{};
  CLSIDFromProgID(u"TOVEKPTR.POSPrinterSO", &clsid);
  if (const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, so.PutVoid());
      FAILED(hr)) {
    t.why = "cannot create the service object: " + tovek::ComError(hr).Text();
    return t;
  }
  tovek::Bstr deviceClass("POSPrinter"), device("KX510");
  LONG rc = 0;
  tovek::InvokeByName(so.get(), "OpenService",
                      {tovek::ArgBstr(deviceClass.get()), tovek::ArgBstr(device.get()), tovek::ArgDispatch(nullptr),
                       tovek::ArgI4Ref(&rc)});
  const std::u16string receipt = tovek::bench::Receipt();
  t.bytes = tovek::bench::ReceiptBytes(receipt);
  std::vector<double> runs;
  for (int run = 0; run < 3 && rc == 0; ++run) {
    tovek::Bstr data(receipt);
    const size_t before = printer.Received();
    const uint64_t readsBefore = printer.Reads();
    const int64_t start = tovek::bench::MonotonicMicros();
    tovek::InvokeByName(so.get(), "PrintNormal", {tovek::ArgI4(2), tovek::ArgBstr(data.get()), tovek::ArgI4Ref(&rc)});
    if (rc != 0 || !printer.WaitForBytes(before + t.bytes)) break;
    runs.push_back(double(printer.LastByteMicros() - start) / 1000.0);
    t.reads = std::max(t.reads, printer.Reads() - readsBefore);
  }
  LONG closeRc = 0;
  tovek::InvokeByName(so.get(), "CloseService", {tovek::ArgI4Ref(&closeRc)});
  so.Reset();
  CoFreeUnusedLibraries();
  t.ok = runs.size() == 3;
  if (!t.ok) t.why = "PrintNormal returned " + std::to_string(rc);
  if (t.ok) t.ms = tovek::bench::Median(runs);
  return t;
}

std::string BytesPerSecond(const Transfer& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%zu bytes, %.0f bytes/s", t.bytes, t.bytes / (t.ms / 1000.0));
  return text;
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  tovek::test::TempFolder dir("tcp-bench");
  tovek::DataRoot root(dir.Path() / "root");
  std::string error;
  if (!root.Prepare(tovek::DefaultSeedFolder(), &error)) {
    std::fprintf(stderr, "tcp_bench: %s\n", error.c_str());
    return 1;
  }
  tovek::bench::PrintHeader("Network line (TCP to 127.0.0.1) beside the serial line at 115200 baud");
  bool met = true;
  auto rows = [&](const char* what, const Transfer& serial, const Transfer& tcp) {
    for (const Transfer* t : {&serial, &tcp}) {
      if (!t->ok) {
        std::fprintf(stderr, "tcp_bench: %s over %s failed: %s\n", what, t == &tcp ? "TCP" : "the serial line",
                     t->why.c_str());
        met = false;
        return;
      }
    }
    const double lineMs = tovek::bench::LineTimeMs(serial.bytes, kBaud);
    met &= tovek::bench::Print({std::string(what) + ", serial 115200", serial.ms, lineMs, "ms", 1.10,
                                BytesPerSecond(serial) + "; limit: line time"});
    met &= tovek::bench::Print({std::string(what) + ", TCP", tcp.ms, serial.ms, "ms", 1.0,
                                BytesPerSecond(tcp) + "; limit: the serial row's time"});
    const uint64_t wholeSegments = (tcp.bytes + 1399) / 1400 + tcp.answers + 2;
    met &= tovek::bench::Print({std::string(what) + ", TCP segments", double(tcp.reads), double(wholeSegments),
                                "segments", 1.0,
                                "printer's reads; limit: 1 per 1400 bytes + " + std::to_string(tcp.answers) +
                                    " answered + 2"});
  };
  rows("font data image 64 KB", FontImageDownload(root, false), FontImageDownload(root, true));
  rows("PrintNormal 4 KB receipt", ReceiptThroughTheServiceObject(false), ReceiptThroughTheServiceObject(true));
  CoUninitialize();
  return met ? 0 : 1;
}
