// The service object against a virtual printer paced at a UART's rate, on the
// real clock, through the real modules in a registry of its own:
//   - an OPOS Open-to-Close cycle through the control object (Open, ClaimDevice,
//     DeviceEnabled, CheckHealth 1, PrintNormal of a short receipt,
//     ReleaseDevice, Close): its time beyond the service object's fixed waits (1000 ms
//     after the claim, 300 ms for the status answer); goal 10 ms a cycle;
//   - PrintNormal of a 4 KB receipt of text and escape sequences at 115200 and
//     9600 baud: from the call to the printer having taken the last byte (its
//     own record), against the line time of the bytes sent (10 bits a byte);
//     goal 1.10;
//   - the service object's CPU time per byte of that receipt (its thread),
//     against a bare loop of one-byte writes of the same bytes to the same
//     line in the same run; goal 2.
// Each figure is the median of three runs.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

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
#include "platform/registry/registry.h"
#include "platform/testing/temp_folder.h"
#include "service_object/print/print_pipeline.h"

namespace {

using tovek::bench::Median;
using tovek::bench::PrepareRegistry;
using tovek::bench::Receipt;
using tovek::bench::ReceiptBytes;

constexpr int kRuns = 3;
// The control object's class (OPOS.POSPrinter).
constexpr CLSID kControlClsid = {0xCCB90152, 0xB81E, 0x11D2, {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};

double CpuUs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// A virtual printer paced at a UART's rate, on COM1.
class PacedPrinter : public tovek::bench::PacedPrinter {
 public:
  explicit PacedPrinter(uint32_t baud) : tovek::bench::PacedPrinter(baud) { MapComPort(1); }
};

LONG Call(IDispatch* control, const char* name, std::initializer_list<VARIANT> args) {
  tovek::Variant result;
  tovek::InvokeByName(control, name, args, &result);
  return result.vt == VT_I4 ? result.lVal : -1;
}

void Put(IDispatch* control, const char* name, VARIANT value) {
  DISPID id = DISPID_UNKNOWN;
  tovek::GetDispId(control, name, &id);
  tovek::InvokeById(control, id, DISPATCH_PROPERTYPUT, {value});
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  bool allMet = true;
  tovek::bench::PrintHeader("TOVEKPTR service object");

  // ---- The OPOS cycle ----
  {
    tovek::test::TempFolder folder;
    PacedPrinter printer(115200);
    if (!printer.Ok() || !PrepareRegistry(folder, 115200)) return 1;
    std::vector<double> totals;
    size_t cycleBytes = 0;
    // What goes out after the last fixed wait: PrintNormal's bytes and Close's ESC @.
    const size_t tail = ReceiptBytes(u"Thank you\n") + 2;
    for (int run = 0; run < kRuns; ++run) {
      tovek::ComPtr<IDispatch> control;
      if (const HRESULT hr =
              CoCreateInstance(kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid());
          FAILED(hr)) {
        std::fprintf(stderr, "cannot create the control object: %s\n", tovek::ComError(hr).Text().c_str());
        return 1;
      }
      const size_t before = printer.Received();
      tovek::Bstr device("KX510"), text(u"Thank you\n");
      const int64_t startUs = tovek::bench::MonotonicMicros();
      LONG rc = Call(control.get(), "Open", {tovek::ArgBstr(device.get())});
      rc |= Call(control.get(), "ClaimDevice", {tovek::ArgI4(1000)});
      Put(control.get(), "DeviceEnabled", tovek::ArgBool(true));
      rc |= Call(control.get(), "CheckHealth", {tovek::ArgI4(1)});
      rc |= Call(control.get(), "PrintNormal", {tovek::ArgI4(2), tovek::ArgBstr(text.get())});
      rc |= Call(control.get(), "ReleaseDevice", {});
      rc |= Call(control.get(), "Close", {});
      if (rc != 0) {
        std::fprintf(stderr, "the cycle failed (results or-ed: %d)\n", static_cast<int>(rc));
        return 1;
      }
      const size_t sent = 5 + 3 + tail;  // the claim, the status request, then PrintNormal and Close
      const int64_t lastUs = printer.TakenAt(before + sent);
      control.Reset();
      CoFreeUnusedLibraries();
      cycleBytes = sent;
      const double totalMs = double(lastUs - startUs) / 1000.0;
      totals.push_back(totalMs);
    }
    // The limit: the fixed waits and the line time of what follows the last
    // of them (the claim's and the request's bytes leave during the waits).
    const double limitMs = 1300.0 + tail * 10.0 / 115200 * 1000.0;
    char note[160];
    std::snprintf(note, sizeof note, "%zu bytes; beyond the 1000 + 300 ms waits and the line time: %.2f ms (goal <= 10 ms)",
                  cycleBytes, Median(totals) - limitMs);
    allMet &= tovek::bench::Print({"OPOS cycle Open..Close at 115200", Median(totals), limitMs, "ms",
                                   (limitMs + 10.0) / limitMs, note});
  }

  // ---- The 4 KB receipt ----
  const std::u16string receipt = Receipt();
  for (uint32_t baud : {115200u, 9600u}) {
    tovek::test::TempFolder folder;
    PacedPrinter printer(baud);
    if (!printer.Ok() || !PrepareRegistry(folder, baud)) return 1;
    tovek::ComPtr<IDispatch> so;
    CLSID clsid{};
    CLSIDFromProgID(u"TOVEKPTR.POSPrinterSO", &clsid);
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, so.PutVoid()))) return 1;
    tovek::Bstr deviceClass("POSPrinter"), device("KX510");
    LONG rc = 0;
    tovek::InvokeByName(so.get(), "OpenService",
                        {tovek::ArgBstr(deviceClass.get()), tovek::ArgBstr(device.get()),
                         tovek::ArgDispatch(nullptr), tovek::ArgI4Ref(&rc)});
    std::vector<double> delivery, cpu, bare;
    size_t bytes = 0;
    std::vector<uint8_t> sentBytes;
    for (int run = 0; run < kRuns; ++run) {
      tovek::Bstr data(receipt);
      const size_t before = printer.Received();
      const double cpuStart = CpuUs(CLOCK_THREAD_CPUTIME_ID);
      const int64_t startUs = tovek::bench::MonotonicMicros();
      tovek::InvokeByName(so.get(), "PrintNormal", {tovek::ArgI4(2), tovek::ArgBstr(data.get()), tovek::ArgI4Ref(&rc)});
      const double cpuUs = CpuUs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
      bytes = ReceiptBytes(receipt);
      const int64_t doneUs = printer.TakenAt(before + bytes);
      delivery.push_back(double(doneUs - startUs) / 1000.0);
      cpu.push_back(cpuUs / double(bytes));
      if (run == 0) sentBytes.assign(bytes, 0x41);
      // The bare loop: as many one-byte writes to the same line.
      const int fd = ::open(printer.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios tio{};
      tcgetattr(fd, &tio);
      cfmakeraw(&tio);
      tcsetattr(fd, TCSANOW, &tio);
      const size_t bareBefore = printer.Received();
      const double bareStart = CpuUs(CLOCK_THREAD_CPUTIME_ID);
      for (uint8_t b : sentBytes) {
        if (::write(fd, &b, 1) != 1) break;
      }
      bare.push_back((CpuUs(CLOCK_THREAD_CPUTIME_ID) - bareStart) / double(sentBytes.size()));
      ::close(fd);
      printer.TakenAt(bareBefore + sentBytes.size());
    }
    const double lineMs = bytes * 10.0 / baud * 1000.0;
    const std::string rate = std::to_string(baud);
    allMet &= tovek::bench::Print({"PrintNormal 4 KB receipt at " + rate, Median(delivery), lineMs, "ms", 1.10,
                                   std::to_string(bytes) + " bytes, line time bytes x 10 / baud"});
    allMet &= tovek::bench::Print({"PrintNormal CPU per byte at " + rate, Median(cpu), Median(bare), "us/byte", 2.0,
                                   "against a bare loop of one-byte writes to the same line"});
    LONG closeRc = 0;
    tovek::InvokeByName(so.get(), "CloseService", {tovek::ArgI4Ref(&closeRc)});
    so.Reset();
    CoFreeUnusedLibraries();
  }
  CoUninitialize();
  return allMet ? 0 : 1;
}
