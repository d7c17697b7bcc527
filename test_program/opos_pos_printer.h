// COPOSPOSPrinter: Ostrel's wrapper of the OPOS POSPrinter control object.
//
// It creates the control by its class identifier through the COM layer and
// calls it through IDispatch, each member by the fixed dispatch id below; no
// name is ever looked up. The results come back as 32-bit integers or
// booleans. A call that the control object refuses (or any call when the
// control could not be created) counts as OPOS_E_FAILURE: a method returns it,
// ResultCode reads it, a number property reads 0 and a boolean one false.
//
// Events: the wrapper advises an event sink of its own on the control's
// connection point (the first the control lists). ErrorEvent (3),
// OutputCompleteEvent (4) and StatusUpdateEvent (5) reach the PrinterEvents
// given to Create on the window's thread (EventThread): the two notifications
// are posted and handled once the running script returns to the message loop;
// ErrorEvent runs at once (its ErrorResponse goes back to the control).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"

namespace ostrel {

// {CCB90152-B81E-11D2-AB74-0040054C3719}: the OPOS POSPrinter control object.
inline constexpr CLSID kPOSPrinterControlClsid = {0xCCB90152, 0xB81E, 0x11D2,
                                                  {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};

// Dispatch ids of the control object's members that the program uses.
enum PrinterDispId : DISPID {
  kDispBinaryConversion = 11,    // put, number
  kDispDeviceEnabled = 17,       // put, boolean
  kDispResultCode = 22,          // get, number
  kDispCheckHealth = 31,         // Level
  kDispClaimDevice = 32,         // Timeout
  kDispClose = 35,
  kDispOpen = 37,                // DeviceName
  kDispReleaseDevice = 38,
  kDispAsyncMode = 50,           // put, boolean
  kDispCapCoverSensor = 55,      // get, boolean
  kDispCapRecBarCode = 67,       // get, boolean
  kDispCapRecBitmap = 68,        // get, boolean
  kDispCapRecPapercut = 77,      // get, boolean
  kDispCapRecPresent = 78,       // get, boolean
  kDispCharacterSet = 100,       // put, number
  kDispMapMode = 116,            // put, number
  kDispRecLetterQuality = 119,   // put, boolean
  kDispRecLineChars = 120,       // get, number
  kDispRecLinesToPaperCut = 124, // get, number
  kDispRecLineWidth = 125,       // get, number
  kDispCutPaper = 162,           // Percentage
  kDispPrintBarCode = 165,       // Station, Data, Symbology, Height, Width, Alignment, TextPosition
  kDispPrintBitmap = 166,        // Station, FileName, Width, Alignment
  kDispPrintNormal = 168,        // Station, Data
  kDispSetBitmap = 171,          // BitmapNumber, Station, FileName, Width, Alignment
};

// Dispatch ids of the events on the sink.
enum PrinterEventId : DISPID {
  kEventError = 3,           // ResultCode, ResultCodeExtended, ErrorLocus, [in, out] ErrorResponse
  kEventOutputComplete = 4,  // OutputID
  kEventStatusUpdate = 5,    // Data
};

// What the program does with the control's events.
class PrinterEvents {
 public:
  virtual void ErrorEvent(LONG resultCode, LONG resultCodeExtended, LONG errorLocus, LONG* errorResponse) = 0;
  virtual void OutputCompleteEvent(LONG outputId) = 0;
  virtual void StatusUpdateEvent(LONG data) = 0;

 protected:
  ~PrinterEvents() = default;
};

// The window's thread as the events see it.
class EventThread {
 public:
  // Runs the task later on the window's thread, from its message loop.
  virtual void Post(std::function<void()> task) = 0;
  // Runs the task on the window's thread and returns when it has run (at once
  // when called on that thread).
  virtual void Send(const std::function<void()>& task) = 0;

 protected:
  ~EventThread() = default;
};

class EventSink;

class COPOSPOSPrinter {
 public:
  COPOSPOSPrinter();
  ~COPOSPOSPrinter();
  COPOSPOSPrinter(const COPOSPOSPrinter&) = delete;
  COPOSPOSPrinter& operator=(const COPOSPOSPrinter&) = delete;

  // Creates the control object (kPOSPrinterControlClsid) and connects the
  // event sink. events and thread must outlive the wrapper. A failure says
  // why; the wrapper then stays without a control. A control that does not
  // take the event sink works without events.
  tovek::Status Create(PrinterEvents* events, EventThread* thread);
  bool Created() const { return static_cast<bool>(control_); }
  // The control object (borrowed), for hosting and for tests.
  IDispatch* Control() const { return control_.get(); }
  // Methods. Texts are byte strings, passed on as the characters U+0000 to U+00FF.
  LONG Open(std::string_view deviceName);
  LONG Close();
  LONG ClaimDevice(LONG timeout);
  LONG ReleaseDevice();
  LONG CheckHealth(LONG level);
  LONG CutPaper(LONG percentage);
  LONG PrintBarCode(LONG station, std::string_view data, LONG symbology, LONG height, LONG width, LONG alignment,
                    LONG textPosition);
  LONG PrintBitmap(LONG station, std::string_view fileName, LONG width, LONG alignment);
  LONG PrintNormal(LONG station, std::string_view data);
  LONG SetBitmap(LONG bitmapNumber, LONG station, std::string_view fileName, LONG width, LONG alignment);

  // Properties.
  LONG GetResultCode();
  bool GetCapCoverSensor();
  bool GetCapRecBarCode();
  bool GetCapRecBitmap();
  bool GetCapRecPapercut();
  bool GetCapRecPresent();
  LONG GetRecLineChars();
  LONG GetRecLinesToPaperCut();
  LONG GetRecLineWidth();
  void SetBinaryConversion(LONG value);
  void SetDeviceEnabled(bool value);
  void SetAsyncMode(bool value);
  void SetCharacterSet(LONG value);
  void SetMapMode(LONG value);
  void SetRecLetterQuality(bool value);

 private:
  // One dispatch call; false when it failed.
  bool Call(DISPID id, WORD flags, std::initializer_list<VARIANT> args, VARIANT* result);
  LONG Method(DISPID id, std::initializer_list<VARIANT> args = {});
  LONG GetNumber(DISPID id);
  bool GetBool(DISPID id);
  void PutNumber(DISPID id, LONG value);
  void PutBool(DISPID id, bool value);

  tovek::ComPtr<IDispatch> control_;
  tovek::EventConnection events_;
  EventSink* sink_ = nullptr;  // one reference held
};

// A byte string as the text the control object takes: each byte becomes the
// character of the same value.
std::u16string WidenBytes(std::string_view bytes);

}  // namespace ostrel
