// OstrelSession: what the dialog does, free of any window toolkit. It opens
// and closes the device, keeps the three flags and the test buttons' enabled
// state, runs the scenarios and handles the control object's events. The Qt
// dialog, the command line and the tests each give it a DialogUi.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <string_view>

#include "test_program/opos_pos_printer.h"
#include "test_program/scenarios.h"

namespace ostrel {

// The device names OPEN accepts, compared case-sensitively.
inline constexpr std::array<std::string_view, 7> kAcceptedDeviceNames = {
    "KRDC7400-E2", "KX510", "KX630", "KX540", "KX510PLUS", "Vellum", "KS620"};
bool IsAcceptedDeviceName(std::string_view name);

class DialogUi : public ScenarioUi {
 public:
  // The five test buttons, enabled and disabled together.
  virtual void SetTestButtonsEnabled(bool enabled) = 0;
  virtual void SetOpenEnabled(bool enabled) = 0;

 protected:
  ~DialogUi() = default;
};

enum class DialogState { Idle, Open, Failed };

class OstrelSession final : public PrinterEvents {
 public:
  OstrelSession(COPOSPOSPrinter& printer, DialogUi& ui,
                std::function<std::time_t()> now = [] { return std::time(nullptr); });

  // Dialog initialisation: creates the control object with its events on
  // `thread` (a failure is shown; OPEN then fails with "Open error"), and
  // disables the test buttons.
  void Initialise(EventThread& thread);

  // OPEN (button 1007). True when the device is open, claimed and enabled.
  bool Open(std::string_view deviceName);
  // Close: ReleaseDevice, DeviceEnabled false and Close, results ignored.
  void Close();
  // A test button.
  void Run(Scenario scenario);

  DialogState State() const { return state_; }
  bool CoverOk() const { return coverOk_; }
  bool PaperOk() const { return paperOk_; }
  bool HasCoverSensor() const { return coverSensor_; }
  bool TestButtonsEnabled() const { return testButtonsEnabled_; }
  bool OpenEnabled() const { return openEnabled_; }

  // The control object's events.
  void ErrorEvent(LONG resultCode, LONG resultCodeExtended, LONG errorLocus, LONG* errorResponse) override;
  void OutputCompleteEvent(LONG outputId) override;
  void StatusUpdateEvent(LONG data) override;

 private:
  void SetTestButtons(bool enabled);
  void SetOpenButton(bool enabled);
  void ClearFlags();
  bool Fail(const char* text);

  COPOSPOSPrinter& printer_;
  DialogUi& ui_;
  std::function<std::time_t()> now_;
  DialogState state_ = DialogState::Idle;
  bool coverOk_ = false;
  bool paperOk_ = false;
  bool coverSensor_ = false;
  bool testButtonsEnabled_ = false;
  bool openEnabled_ = true;
};

}  // namespace ostrel
