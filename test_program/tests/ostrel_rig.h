// What Ostrel's tests share: a private registry with the real service object
// and control object registered and "KX510" configured on the simulated
// parallel printer at LPT1, a working folder holding the program's bitmaps, a
// manual clock for the program's fixed waits, a recorder interposed between the
// program and the real control object, and a DialogUi that records what the
// user would see.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/msgbox/message_box.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"
#include "simulator/fixture/virtual_printer.h"
#include "test_program/ostrel_session.h"

namespace ostrel_test {

// The control object as the program sees it: forwards every call to the real
// control and records it. Answers can be replaced for tests of printers the
// real service object does not model (no bitmap support, no receipt station).
class RecordingControl final : public tovek::RefCountedObject<IDispatch, IID_IDispatch> {
 public:
  struct Call {
    DISPID id;
    WORD flags;
    std::vector<std::string> args;  // numbers in decimal, texts as their bytes, "true"/"false", "dispatch"
    std::string Text() const;       // "168 method 2,|N..."
  };

  explicit RecordingControl(IDispatch* real) : real_(real) {}

  // The real control's connection points stand for the recorder's: the
  // program's sink is advised on the real control, whose events reach it
  // directly.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;

  IDispatch* Real() const { return real_.get(); }

  std::vector<Call> calls;
  int nameLookups = 0;
  int connections = 0;  // how often the program asked for the connection points
  // Property gets of these ids answer the value (VT_I4, or VT_BOOL for a
  // boolean property) without asking the control.
  std::map<DISPID, LONG> answers;
  // Called around each forwarded call.
  std::function<void(const Call&)> before;
  std::function<void(const Call&)> after;

 private:
  ~RecordingControl() override = default;
  tovek::ComPtr<IDispatch> real_;
};

// Registers, for its lifetime, a class factory for the control object's class
// identifier that hands out a RecordingControl around one real control created
// before (so a program that creates the control gets the recorder).
class InterposedControl {
 public:
  InterposedControl();
  ~InterposedControl();
  InterposedControl(const InterposedControl&) = delete;
  InterposedControl& operator=(const InterposedControl&) = delete;

  bool ok() const { return recorder_ != nullptr; }
  RecordingControl& recorder() { return *recorder_; }
  // The real control, for driving its event entry points as a service object would.
  IDispatch* real() { return recorder_->Real(); }

 private:
  class Factory;
  RecordingControl* recorder_ = nullptr;
  Factory* factory_ = nullptr;
  DWORD cookie_ = 0;
};

// The private world of one test. Declared first in a fixture: the clock
// outlives the printer and the COM objects.
class OstrelWorld {
 public:
  OstrelWorld();
  ~OstrelWorld();
  bool ok() const { return ok_; }

  tovek::test::VirtualParallelPrinter& printer() { return printer_; }
  const tovek::test::TempFolder& folder() const { return folder_; }
  std::string RegistryPath() const { return folder_.File("registry.reg"); }
  // A device key below the OPOS device key with the service object and a port.
  void ConfigureDevice(const std::string& device, const std::string& port);
  // Bytes the printer received since the last call.
  std::vector<uint8_t> TakeBytes();

 private:
  tovek::ManualClock clock_;
  tovek::ScopedClock scoped_{clock_};
  tovek::test::TempFolder folder_{"ostrel"};
  std::string previousDir_;
  tovek::test::VirtualParallelPrinter printer_{1};
  size_t taken_ = 0;
  bool ok_ = false;
};

// What the user sees, recorded: boxes (answered from a queue, else with their
// default button), the wait cursor, the buttons.
class RecordingUi final : public ostrel::DialogUi {
 public:
  tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) override;
  void SetWaitCursor(bool wait) override;
  void SetTestButtonsEnabled(bool enabled) override { testButtons = enabled; }
  void SetOpenEnabled(bool enabled) override { openButton = enabled; }

  std::vector<std::string> BoxTexts() const;

  std::vector<tovek::MessageBoxRequest> boxes;
  std::deque<tovek::MessageResult> answers;
  std::vector<bool> cursorChanges;  // true: wait, false: arrow
  bool waitCursor = false;
  bool testButtons = false;
  bool openButton = false;
  std::function<void(const tovek::MessageBoxRequest&)> onBox;
};

// Records the process's message boxes (the service object's and, in the Qt
// tests, the dialog's) while it lives, answered like RecordingUi.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  std::vector<tovek::MessageBoxRequest> boxes;
  std::deque<tovek::MessageResult> answers;
  std::vector<std::string> Texts() const;

 private:
  tovek::MessagePresenter previous_;
};

// A fixed local time: 14:07 on 5 March 2024 in UTC (TZ is set to UTC).
std::time_t FixedNow();

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace ostrel_test
