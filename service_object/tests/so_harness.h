// Shared pieces of the service object tests: a private registry and port map
// in a temporary folder, the real module registered in it, the virtual printer
// on a COM port, a clock that lets it answer at every wait, a control object
// stand-in that records events, a recorder of message boxes and the fixture
// made of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/testing/hex.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"
#include "service_object/core/iposprinter_so.h"
#include "service_object/tests/recorders.h"
#include "simulator/fixture/virtual_printer.h"

namespace sotest {

using tovek::test::TempFolder;

// Points the registry and the COM port map at files of a temporary folder;
// COM1 to COM8 name missing devices until a ComPrinter takes one.
class IsolatedEnvironment {
 public:
  IsolatedEnvironment();
  ~IsolatedEnvironment();
  const TempFolder& dir() const { return dir_; }
  std::string ModulePath() const;  // $TOVEK_LIB/libTOVEKPTR.so
  // Calls the module's DllRegisterServer / DllUnregisterServer (dlopen'd).
  HRESULT RegisterModule() const;
  HRESULT UnregisterModule() const;
  // Writes the device key "KX510" (or another name) with the given values;
  // a value of nullopt is left out.
  void ConfigureDevice(const std::string& device, std::optional<std::string> port,
                       std::optional<std::string> comPort, std::optional<std::string> baudRate) const;

 private:
  TempFolder dir_;
};

// The virtual printer on a pseudo-terminal (or over TCP) mapped to COM<n>, as
// the tests read it: Take() gives what it received since the last Take.
class ComPrinter : public tovek::test::VirtualPrinter {
 public:
  explicit ComPrinter(int comNumber, tovek::test::PrinterLine line = tovek::test::PrinterLine::Pty);
  const std::string& device() const { return DevicePath(); }
  // The answer to DLE EOT 1, or none at all.
  void Answer(std::optional<uint8_t> status);
  // Everything received since the last Take, once the printer has taken it.
  std::vector<uint8_t> Take();
  // Over TCP: keeps the buffers of the connection small, so that a printer
  // that stops reading fills it with kilobytes, not megabytes: the printer's
  // sockets (its listener, for the connections to come, and the one it
  // accepted) take `bytes` in, the program's end (a socket of this process
  // connected to the printer) holds `bytes` unsent. The number of sockets
  // set; 0 on a pseudo-terminal.
  int KeepConnectionBuffersSmall(int bytes = 4096);
  // Over TCP: true when the connection's own timers move no more bytes:
  // nothing the program's end sent waits for an acknowledgement, and it has
  // nothing left to send or the printer offers no window for it. Until
  // then a delayed acknowledgement, or a probe of a window smaller than the
  // bytes queued, may still make room, in real time. True on a
  // pseudo-terminal.
  bool ConnectionStandsStill();
};

// A ManualClock installed for the scope. At every Sleep of the code under
// test the printers it serves settle (take what was written to them and send
// their answers), so an answer is waiting when the code reads after its wait.
class TestClock {
 public:
  TestClock();
  ~TestClock();
  void Serve(tovek::test::VirtualPrinter* printer) { printers_.push_back(printer); }
  // As Serve, but the printer takes what was written to it only when the code
  // sleeps, as on a real line, where an answer cannot be back before the code
  // waits for it. Without this a fast printer thread may answer before the
  // code's first read, one run in many, and a test of reads made without
  // waiting would depend on which thread ran first. The code must keep the
  // port open while it sleeps.
  void ServeAtSleeps(tovek::test::VirtualPrinter* printer);
  // Runs `hook` at every Sleep of the code under test as well, after the
  // printers were served, with the length of that sleep.
  void AtEachSleep(std::function<void(uint32_t sleptMs)> hook) {
    lastSleepEnd_ = clock_.NowMs();
    atEachSleep_ = std::move(hook);
  }
  void ServeNone() {
    printers_.clear();
    atSleeps_.clear();
  }
  uint64_t NowMs() { return clock_.NowMs(); }

 private:
  tovek::ManualClock clock_;
  tovek::Clock* previous_;
  std::vector<tovek::test::VirtualPrinter*> printers_;
  std::vector<tovek::test::VirtualPrinter*> atSleeps_;
  std::function<void(uint32_t)> atEachSleep_;
  uint64_t lastSleepEnd_ = 0;
};

// The control object as the service object sees it: an IDispatch with the
// methods "SOStatusUpdate" and "SOOutputComplete", recording each call.
class EventRecorder final : public tovek::OwnedObject<IDispatch, IID_IDispatch> {
 public:
  struct Event {
    std::string name;
    LONG value;
    uint64_t atMs;  // platform clock time of the call
  };
  std::vector<Event> events;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;
};

// A POSPrinterSO created through CoCreateInstance, with call helpers that go
// through IDispatch::Invoke by dispatch id.
class ServiceObject {
 public:
  ServiceObject();  // CoCreateInstance of CLSID_POSPrinterSO; check ok()
  ~ServiceObject();
  bool ok() const { return so_ != nullptr; }
  IPOSPrinterSO* so() const { return so_; }

  LONG Call(DISPID id, std::initializer_list<VARIANT> args);  // appends pRC, returns it
  LONG Open(const std::string& device, IDispatch* control);
  LONG GetNumber(LONG index, LONG initial = 0x5A5A5A5A);
  void SetNumber(LONG index, LONG value);
  std::string GetString(LONG index);

 private:
  IPOSPrinterSO* so_ = nullptr;
};

// The test clock, the recorders of boxes and events, and the printers and
// opening of a test through the real module, on whatever registry the test
// has set up for it. A test adds its printers and opens a service object on a
// device the registry holds, stating only those.
class ModuleTest : public ::testing::Test {
 protected:
  // The virtual printer on COM<n>, served by the clock; it lives as long as the test.
  ComPrinter& ServedPrinter(int comNumber, tovek::test::PrinterLine line = tovek::test::PrinterLine::Pty);
  // Opens `so` on `device` (whatever key the registry holds for it, if any),
  // with `events` as its control object (`control` when not given).
  ::testing::AssertionResult Opened(ServiceObject& so, const std::string& device, IDispatch* events);
  ::testing::AssertionResult Opened(ServiceObject& so, const std::string& device) { return Opened(so, device, &control); }

  TestClock clock;
  MessageRecorder messages;
  EventRecorder control;

 private:
  std::vector<std::unique_ptr<ComPrinter>> printers_;  // gone before the clock
};

// A private registry with the module registered in it; the first base of the
// fixture below, so it is made before anything else of a test and gone after.
class PrivateRegistry {
 protected:
  PrivateRegistry();
  IsolatedEnvironment env;
  HRESULT registered_ = E_FAIL;
  std::string registrationError_;
};

// The fixture of the tests through the real module that configure their own
// devices: a private registry with the module registered, and a ModuleTest on it.
class ServiceObjectFixture : protected PrivateRegistry, public ModuleTest {
 protected:
  void SetUp() override { ASSERT_EQ(registered_, S_OK) << registrationError_; }
  // Writes the device key KX510 with these values (nullopt: left out) and opens `so` on it.
  ::testing::AssertionResult OpenKX510(ServiceObject& so, std::optional<std::string> port,
                                       std::optional<std::string> comPort, std::optional<std::string> baudRate);
};

// The test receipt that Start of the interactive check prints for KX510,
// as Hex() gives it.
inline const std::string kCheckHealthReceipt =
    "49 6E 74 65 72 61 63 74 69 76 65 20 43 68 65 63 6B 21 0A "        // "Interactive Check!\n"
    "58 58 58 58 58 20 4F 50 4F 53 20 0A "                             // "XXXXX OPOS \n"
    "53 65 72 76 69 63 65 4F 62 6A 65 63 74 56 65 72 73 69 6F 6E 20 3D 20 31 30 30 35 31 30 31 0A "
    "44 65 76 69 63 65 4E 61 6D 65 20 3D 20 4B 58 35 31 30 0A "        // "DeviceName = KX510\n"
    "1D 56 42 00";                                                     // GS V 66 0

}  // namespace sotest
