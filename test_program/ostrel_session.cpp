// OPEN, Close, the test buttons and the event handlers of the dialog.
#include "test_program/ostrel_session.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/opos/opos_constants.h"

namespace ostrel {
namespace {

// What a StatusUpdateEvent changes and shows.
struct StatusRow {
  LONG data;
  std::optional<bool> paperOk;
  std::optional<bool> coverOk;
  const char* box;  // nullptr: none
};
constexpr StatusRow kStatusRows[] = {
    {PTR_SUE_REC_NEAREMPTY, true, std::nullopt, "Near Empty"},
    {PTR_SUE_REC_PAPEROK, true, std::nullopt, nullptr},
    {PTR_SUE_REC_EMPTY, false, std::nullopt, "No receipt paper"},
    {PTR_SUE_COVER_OPEN, std::nullopt, false, "Printer cover is open"},
    {PTR_SUE_COVER_OK, std::nullopt, true, nullptr},
    {OPOS_SUE_POWER_OFF, std::nullopt, false, "Power Off"},
};

constexpr LONG kClaimTimeoutMs = 100;
constexpr LONG kSetBitmapNumber = 1;

}  // namespace

bool IsAcceptedDeviceName(std::string_view name) {
  return std::find(kAcceptedDeviceNames.begin(), kAcceptedDeviceNames.end(), name) != kAcceptedDeviceNames.end();
}

OstrelSession::OstrelSession(COPOSPOSPrinter& printer, DialogUi& ui, std::function<std::time_t()> now)
    : printer_(printer), ui_(ui), now_(std::move(now)) {}

void OstrelSession::Initialise(EventThread& thread) {
  if (const tovek::Status created = printer_.Create(this, &thread); !created) {
    ui_.ShowMessage(PlainMessage(created.error().Text()));
  }
  SetTestButtons(false);
  SetOpenButton(true);
}

void OstrelSession::SetTestButtons(bool enabled) {
  testButtonsEnabled_ = enabled;
  ui_.SetTestButtonsEnabled(enabled);
}

void OstrelSession::SetOpenButton(bool enabled) {
  openEnabled_ = enabled;
  ui_.SetOpenEnabled(enabled);
}

void OstrelSession::ClearFlags() { coverOk_ = paperOk_ = coverSensor_ = false; }

bool OstrelSession::Fail(const char* text) {
  ui_.ShowMessage(PlainMessage(text));
  SetTestButtons(false);
  ClearFlags();
  state_ = DialogState::Failed;
  return false;
}

bool OstrelSession::Open(std::string_view deviceName) {
  if (!IsAcceptedDeviceName(deviceName)) {
    ui_.ShowMessage(PlainMessage("Please input the correct DeviceName."));
    SetTestButtons(false);
    ClearFlags();
    return false;
  }
  // Stays disabled until the program ends, also after a failure below.
  SetOpenButton(false);
  printer_.Open(deviceName);
  if (printer_.GetResultCode() != OPOS_SUCCESS) return Fail("Open error");
  printer_.ClaimDevice(kClaimTimeoutMs);
  if (printer_.GetResultCode() != OPOS_SUCCESS) return Fail("Claim error");
  printer_.SetDeviceEnabled(true);
  if (printer_.GetResultCode() != OPOS_SUCCESS) return Fail("SetDevice error");
  printer_.SetMapMode(PTR_MM_METRIC);
  printer_.SetRecLetterQuality(true);
  if (printer_.GetCapRecBitmap()) {
    printer_.SetBitmap(kSetBitmapNumber, PTR_S_RECEIPT, "123.bmp", printer_.GetRecLineWidth(), PTR_BM_CENTER);
  }
  coverOk_ = true;
  paperOk_ = true;
  coverSensor_ = printer_.GetCapCoverSensor();
  state_ = DialogState::Open;
  SetTestButtons(true);
  return true;
}

void OstrelSession::Close() {
  printer_.ReleaseDevice();
  printer_.SetDeviceEnabled(false);
  printer_.Close();
}

void OstrelSession::Run(Scenario scenario) {
  ScenarioContext context{printer_, ui_, now_};
  RowOf(scenario).run(context);
}

void OstrelSession::ErrorEvent(LONG resultCode, LONG resultCodeExtended, LONG, LONG* errorResponse) {
  char text[160];
  std::snprintf(text, sizeof text, "Printer Error.\n\nResultCode = %ld\nResultCodeExtended = %ld\n",
                static_cast<long>(resultCode), static_cast<long>(resultCodeExtended));
  tovek::MessageBoxRequest request;
  request.text = text;
  request.caption = "ErrorEvent";
  request.buttons = tovek::MessageButtons::RetryCancel;
  request.icon = tovek::MessageIcon::Information;
  if (ui_.ShowMessage(request) == tovek::MessageResult::Cancel && errorResponse != nullptr) {
    *errorResponse = OPOS_ER_CLEAR;
  }
}

void OstrelSession::OutputCompleteEvent(LONG) {
  tovek::MessageBoxRequest request;
  request.text = "Complete printing";
  request.caption = "OutputCompleteEvent";
  request.icon = tovek::MessageIcon::Information;
  ui_.ShowMessage(request);
}

void OstrelSession::StatusUpdateEvent(LONG data) {
  const StatusRow* row = nullptr;
  for (const StatusRow& r : kStatusRows) {
    if (r.data == data) row = &r;
  }
  if (row != nullptr) {
    if (row->paperOk) paperOk_ = *row->paperOk;
    if (row->coverOk) coverOk_ = *row->coverOk;
  }
  SetTestButtons(paperOk_ && (coverOk_ || !coverSensor_));
  if (row != nullptr && row->box != nullptr) ui_.ShowMessage(InformationBox(row->box));
}

}  // namespace ostrel
