// The service object against a virtual printer paced at a UART's rate, on the
// real clock, through the real modules in a registry of its own:
//   - an OPOS Open-to-Close cycle through the control object (Open, ClaimDevice,
//     DeviceEnabled, CheckHealth 1, PrintNormal of a short receipt,
//     ReleaseDevice, Close): its time beyond the design's fixed waits (1000 ms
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
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_folder.h"
#include "service_object/print/print_pipeline.h"

namespace {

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

// Registers both modules and the device KX510 on COM1 in a registry file of
// the run's own.
bool PrepareRegistry(const tovek::test::TempFolder& folder, uint32_t baud) {
  setenv("TOVEK_REGISTRY", folder.File("registry.reg").c_str(), 1);
  // The build's lib folder: TOVEK_LIB, else beside this program's folder.
  std::string lib = getenv("TOVEK_LIB") ? getenv("TOVEK_LIB") : "";
  if (lib.empty()) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));                // <build>/bench
    lib = path.substr(0, path.rfind('/')) + "/lib";        // <build>/lib
  }
  for (const char* module : {"/libTOVEKPTR.so", "/libOPOSPOSPrinter.so"}) {
    void* handle = dlopen((lib + module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s%s: %s (set TOVEK_LIB to the build's lib folder)\n", lib.c_str(), module,
                   dlerror());
      return false;
    }
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
    const bool ok = registerServer != nullptr && registerServer() == S_OK;
    dlclose(handle);
    if (!ok) return false;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  auto set = [&](const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  };
  set(nullptr, "TOVEKPTR.POSPrinterSO");
  set("Port", "COM1");
  set("BaudRate", std::to_string(baud));
  RegCloseKey(key);
  return true;
}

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

// A receipt of about 4 KB: header, 150 item lines with their sizes and styles, total, cut.
std::u16string Receipt() {
  std::u16string r = u"\x1b|cA\x1b|2CKESTROVA MARKET\n\x1b|1C\x1b|cAHigh Street 12\n\x1b|N";
  for (int i = 1; i <= 150; ++i) {
    std::string line = "Item " + std::to_string(i) + " .......... " + std::to_string(i * 37 % 1000) + ".00\n";
    r += i % 8 == 0 ? u"\x1b|bC" : u"";
    r += std::u16string(line.begin(), line.end());
    r += i % 8 == 0 ? u"\x1b|N" : u"";
  }
  r += u"\x1b|rA\x1b|2uCTOTAL 1234.00\n\x1b|N\x1b|3lF\x1b|90fP";
  return r;
}

// How many bytes PrintNormal sends for the text (MapMode 1, as after OpenService).
size_t ReceiptBytes(const std::u16string& text) {
  struct Counter final : tovek::so::ByteSink {
    using ByteSink::Write;
    void Write(BYTE) override { ++bytes; }
    void CloseSerialPort() override {}
    void OpenSerialPort() override {}
    size_t bytes = 0;
  } counter;
  tovek::so::ServiceObjectState state;
  state.MapMode = 1;
  tovek::so::PrintContext context{counter, state, 3};
  tovek::so::TextEncoder encoder;
  tovek::so::PrintNormal(context, encoder, text);
  return counter.bytes;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
      if (FAILED(CoCreateInstance(kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid()))) {
        std::fprintf(stderr, "cannot create the control object: %s\n", tovek::ComLastError().c_str());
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
