// Shared pieces of the service object tests: a private registry and port map
// in a temporary folder, the real module registered in it, a printer on a
// pseudo-terminal, a control object stand-in that records events, and a
// recorder of message boxes.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/msgbox/message_box.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"
#include "service_object/core/iposprinter_so.h"

namespace sotest {

using tovek::test::TempFolder;

// Points the registry and the COM port map at files of a temporary folder;
// COM1 to COM8 name missing devices until a PtyPrinter takes one.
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

// A printer on a pseudo-terminal mapped to COM<n>. It is served synchronously:
// Service() takes what the host wrote and answers DLE EOT 1 with the status
// byte (or not at all). Hooked to a ManualClock, it runs at every Sleep of the
// host, so an answer is waiting when the host reads after its wait.
class PtyPrinter {
 public:
  explicit PtyPrinter(int comNumber);
  ~PtyPrinter();
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  const std::string& device() const { return device_; }
  // The line settings as the host left them.
  termios LineSettings() const;
  void Answer(std::optional<uint8_t> status) { answer_ = status; }
  void Service();
  // Bytes the printer sends on its own.
  void Send(const std::vector<uint8_t>& bytes);
  // Changes the line settings before the host opens the line.
  void PresetLine(const termios& settings);
  // Everything received so far, and then forgets it.
  std::vector<uint8_t> Take();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::optional<uint8_t> answer_ = uint8_t{0x16};
  std::vector<uint8_t> received_;
  size_t scanned_ = 0;
};

// A ManualClock installed for the scope whose every Sleep serves the printers.
class TestClock {
 public:
  TestClock();
  ~TestClock();
  void Serve(PtyPrinter* printer) { printers_.push_back(printer); }
  void ServeNone() { printers_.clear(); }
  uint64_t NowMs() { return clock_.NowMs(); }

 private:
  tovek::ManualClock clock_;
  tovek::Clock* previous_;
  std::vector<PtyPrinter*> printers_;
};

// The control object as the service object sees it: an IDispatch with the
// methods "SOStatusUpdate" and "SOOutputComplete", recording each call.
class EventRecorder final : public IDispatch {
 public:
  struct Event {
    std::string name;
    LONG value;
    uint64_t atMs;  // platform clock time of the call
  };
  std::vector<Event> events;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;
  ULONG refs = 1;
};

// Records every message box (answered with OK) while it lives.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<tovek::MessageBoxRequest> boxes;

 private:
  tovek::MessagePresenter previous_;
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

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace sotest
