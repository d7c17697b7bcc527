#include "service_object/tests/so_harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "platform/opos/opos_constants.h"
#include "platform/testing/eventually.h"
#include "platform/registry/registry.h"

namespace sotest {

IsolatedEnvironment::IsolatedEnvironment() {
  setenv("TOVEK_REGISTRY", dir_.File("registry.reg").c_str(), 1);
  setenv("TOVEK_PORTS", dir_.File("ports").c_str(), 1);
  for (int n = 1; n <= 8; ++n) {
    std::string name = "TOVEK_COM" + std::to_string(n);
    setenv(name.c_str(), dir_.File("no-such-com" + std::to_string(n)).c_str(), 1);
  }
  CoInitialize(nullptr);
}

IsolatedEnvironment::~IsolatedEnvironment() {
  CoFreeUnusedLibraries();
  CoUninitialize();
}

std::string IsolatedEnvironment::ModulePath() const {
  const char* lib = std::getenv("TOVEK_LIB");
  return std::string(lib ? lib : ".") + "/libTOVEKPTR.so";
}

namespace {
HRESULT CallModuleExport(const std::string& path, const char* name) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return E_FAIL;
  }
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(handle, name));
  HRESULT hr = fn ? fn() : E_NOTIMPL;
  dlclose(handle);
  return hr;
}
}  // namespace

HRESULT IsolatedEnvironment::RegisterModule() const { return CallModuleExport(ModulePath(), "DllRegisterServer"); }
HRESULT IsolatedEnvironment::UnregisterModule() const {
  return CallModuleExport(ModulePath(), "DllUnregisterServer");
}

void IsolatedEnvironment::ConfigureDevice(const std::string& device, std::optional<std::string> port,
                                          std::optional<std::string> comPort,
                                          std::optional<std::string> baudRate) const {
  std::string key = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + device;
  HKEY handle = nullptr;
  const LONG created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                       nullptr, &handle, nullptr);
  ASSERT_EQ(created, ERROR_SUCCESS) << tovek::RegistryError(created).Text();
  auto set = [&](const char* name, const std::string& text) {
    ASSERT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  };
  set(nullptr, kPOSPrinterSOProgId);
  if (port) set("Port", *port);
  if (comPort) set("ComPort", *comPort);
  if (baudRate) set("BaudRate", *baudRate);
  RegCloseKey(handle);
}

// ---- ComPrinter ---------------------------------------------------------------------

namespace {
tovek::test::VirtualPrinterOptions OptionsFor(int comNumber, tovek::test::PrinterLine line) {
  tovek::test::VirtualPrinterOptions options = tovek::test::VirtualPrinterOptions::OnComPort(comNumber, line);
  options.captureFile = false;
  return options;
}
}  // namespace

ComPrinter::ComPrinter(int comNumber, tovek::test::PrinterLine line) : VirtualPrinter(OptionsFor(comNumber, line)) {
  if (!Ok()) ADD_FAILURE() << "virtual printer on COM" << comNumber << ": " << Error();
}

void ComPrinter::Answer(std::optional<uint8_t> status) {
  SetSilent(!status.has_value());
  if (status) SetStatus(*status);
}

std::vector<uint8_t> ComPrinter::Take() {
  if (!Settle()) ADD_FAILURE() << "the printer on " << device() << " did not settle";
  std::vector<uint8_t> bytes = Captured();
  ClearCapture();
  return bytes;
}

namespace {
// Calls visit(fd, printerSide) for each socket of this process on the
// connection to the TCP port: the printer's listener and accepted socket
// (printerSide true) and the program's end (false).
template <typename Visit>
void ForEachConnectionSocket(int port, Visit visit) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (const dirent* entry = readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET)
      continue;
    length = sizeof peer;
    const bool connected = getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    if (ntohs(local.sin_port) == port) {
      visit(static_cast<int>(fd), true);
    } else if (connected && ntohs(peer.sin_port) == port) {
      visit(static_cast<int>(fd), false);
    }
  }
  closedir(fds);
}

// The TCP port of a printer's device path (tcp://127.0.0.1:PORT), or 0.
int TcpPort(const tovek::test::VirtualPrinter& printer) {
  const std::string& path = printer.DevicePath();
  const size_t colon = path.rfind(':');
  if (!printer.OnTcp() || colon == std::string::npos) return 0;
  return std::atoi(path.c_str() + colon + 1);
}
}  // namespace

int ComPrinter::KeepConnectionBuffersSmall(int bytes) {
  const int port = TcpPort(*this);
  if (port == 0) return 0;
  int set = 0;
  ForEachConnectionSocket(port, [&](int fd, bool printerSide) {
    set += setsockopt(fd, SOL_SOCKET, printerSide ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof bytes) == 0;
  });
  return set;
}

bool ComPrinter::ConnectionStandsStill() {
  const int port = TcpPort(*this);
  if (port == 0) return true;
  int programEnds = 0;
  bool still = true;
  ForEachConnectionSocket(port, [&](int fd, bool printerSide) {
    if (printerSide) return;
    ++programEnds;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
      ADD_FAILURE() << "the kernel does not report the window the printer offers";
      still = false;
      return;
    }
    still = still && info.tcpi_unacked == 0 && (info.tcpi_notsent_bytes == 0 || info.tcpi_snd_wnd == 0);
  });
  return still && programEnds > 0;
}

// ---- TestClock -----------------------------------------------------------------------

TestClock::TestClock() : clock_(1000000, 0), previous_(tovek::SetClock(&clock_)) {
  lastSleepEnd_ = clock_.NowMs();
  clock_.OnSleep([this](uint64_t now) {
    for (tovek::test::VirtualPrinter* p : atSleeps_) {
      // Over TCP the printer's thread accepts the connection in its own time;
      // the bytes written so far wait on it.
      if (!tovek::test::Eventually([p] { return p->PortOpen(); }))
        ADD_FAILURE() << "the code slept without the port to " << p->DevicePath() << " open";
      p->TakeHeld(SIZE_MAX);
    }
    for (tovek::test::VirtualPrinter* p : printers_) p->Settle();
    const uint64_t slept = now - lastSleepEnd_;
    lastSleepEnd_ = now;
    if (atEachSleep_) atEachSleep_(static_cast<uint32_t>(slept));
  });
}

void TestClock::ServeAtSleeps(tovek::test::VirtualPrinter* printer) {
  printer->HoldIntake(true);
  atSleeps_.push_back(printer);
  if (std::find(printers_.begin(), printers_.end(), printer) == printers_.end()) printers_.push_back(printer);
}

TestClock::~TestClock() { tovek::SetClock(previous_); }

// ---- EventRecorder ---------------------------------------------------------------------

HRESULT EventRecorder::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT EventRecorder::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  static const tovek::DispName kNames[] = {{"SOStatusUpdate", 1}, {"SOOutputComplete", 2}};
  return tovek::DispIdsOfNames(kNames, IID_NULL, names, count, ids);
}

HRESULT EventRecorder::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                              UINT*) {
  if (id != 1 && id != 2) return DISP_E_MEMBERNOTFOUND;
  if (flags != DISPATCH_METHOD || params == nullptr || params->cArgs != 1 || params->cNamedArgs != 0 ||
      params->rgvarg[0].vt != VT_I4) {
    ADD_FAILURE() << "event call not a method call with one VT_I4";
    return DISP_E_TYPEMISMATCH;
  }
  events.push_back({id == 1 ? "SOStatusUpdate" : "SOOutputComplete", params->rgvarg[0].lVal,
                    tovek::CurrentClock().NowMs()});
  return S_OK;
}

// ---- ServiceObject -----------------------------------------------------------------------

ServiceObject::ServiceObject() {
  void* object = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IPOSPrinterSO, &object);
  if (FAILED(hr)) {
    ADD_FAILURE() << "CoCreateInstance: " << tovek::HresultText(hr) << " " << tovek::ComError(hr).Text();
    return;
  }
  so_ = static_cast<IPOSPrinterSO*>(object);
}

ServiceObject::~ServiceObject() {
  if (so_) so_->Release();
}

LONG ServiceObject::Call(DISPID id, std::initializer_list<VARIANT> args) {
  LONG rc = -12345;
  std::vector<VARIANT> all(args);
  all.push_back(tovek::ArgI4Ref(&rc));
  HRESULT hr = tovek::InvokeById(so_, id, DISPATCH_METHOD, std::span<const VARIANT>(all.data(), all.size()));
  EXPECT_EQ(hr, S_OK) << "Invoke " << id << ": " << tovek::HresultText(hr);
  return rc;
}

LONG ServiceObject::Open(const std::string& device, IDispatch* control) {
  tovek::Bstr cls("POSPrinter");
  tovek::Bstr name(device);
  return Call(DISPID_OpenService, {tovek::ArgBstr(cls.get()), tovek::ArgBstr(name.get()), tovek::ArgDispatch(control)});
}

LONG ServiceObject::GetNumber(LONG index, LONG initial) {
  LONG value = initial;
  HRESULT hr = tovek::InvokeById(so_, DISPID_GetPropertyNumber, DISPATCH_METHOD,
                                 {tovek::ArgI4(index), tovek::ArgI4Ref(&value)});
  EXPECT_EQ(hr, S_OK);
  return value;
}

void ServiceObject::SetNumber(LONG index, LONG value) {
  HRESULT hr =
      tovek::InvokeById(so_, DISPID_SetPropertyNumber, DISPATCH_METHOD, {tovek::ArgI4(index), tovek::ArgI4(value)});
  EXPECT_EQ(hr, S_OK);
}

std::string ServiceObject::GetString(LONG index) {
  tovek::Bstr text;
  HRESULT hr = tovek::InvokeById(so_, DISPID_GetPropertyString, DISPATCH_METHOD,
                                 {tovek::ArgI4(index), tovek::ArgBstrRef(text.Out())});
  EXPECT_EQ(hr, S_OK);
  return text.Utf8();
}

// ---- ModuleTest, ServiceObjectFixture -------------------------------------------------------

ComPrinter& ModuleTest::ServedPrinter(int comNumber, tovek::test::PrinterLine line) {
  printers_.push_back(std::make_unique<ComPrinter>(comNumber, line));
  clock.Serve(printers_.back().get());
  return *printers_.back();
}

::testing::AssertionResult ModuleTest::Opened(ServiceObject& so, const std::string& device, IDispatch* events) {
  if (!so.ok()) return ::testing::AssertionFailure() << "no service object to open on " << device;
  const LONG rc = so.Open(device, events);
  if (rc != OPOS_SUCCESS) return ::testing::AssertionFailure() << "OpenService(" << device << ") returned " << rc;
  return ::testing::AssertionSuccess();
}

PrivateRegistry::PrivateRegistry() : registered_(env.RegisterModule()) {
  if (registered_ != S_OK) registrationError_ = tovek::HresultText(registered_);
}

::testing::AssertionResult ServiceObjectFixture::OpenKX510(ServiceObject& so, std::optional<std::string> port,
                                                          std::optional<std::string> comPort,
                                                          std::optional<std::string> baudRate) {
  env.ConfigureDevice("KX510", std::move(port), std::move(comPort), std::move(baudRate));
  if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "device KX510 not written";
  return Opened(so, "KX510");
}

}  // namespace sotest
