// POSPrinterControl: the thin OPOS POSPrinter control object. It finds the
// device's service object in the registry, creates it in this process, and
// forwards every method and property to it through IDispatch; the service
// object's events come back by name ("SOStatusUpdate", "SOOutputComplete",
// "SOError") and go on to the host's event sink (opos_control/opos_control.h).
#pragma once

#include <deque>
#include <string>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/inproc_server.h"

namespace tovek::opos_control {

// Live objects and server locks of the module, for DllCanUnloadNow.
extern ModuleUsage g_module;

class POSPrinterControl final : public RefCountedObject<IDispatch, IID_IDispatch> {
 public:
  POSPrinterControl();
  POSPrinterControl(const POSPrinterControl&) = delete;
  POSPrinterControl& operator=(const POSPrinterControl&) = delete;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;

  // One row of the property table (pos_printer_control.cpp).
  struct PropertyEntry;

 private:
  using Table = DispatchTable<POSPrinterControl>;
  static const Table& Members();
  template <class SoSignature>
  struct Forwarding;
  template <auto SoMethod, DISPID SoId>
  static Table::Member ForwardRow(std::string_view name, DISPID id);

  struct Event {
    DISPID id;
    LONG values[4];
  };

  ~POSPrinterControl() override;

  HRESULT GetProperty(const PropertyEntry& property, VARIANT* result);
  HRESULT PutProperty(const PropertyEntry& property, LONG value);

  LONG Open(const std::string& deviceName);
  LONG FailOpen(LONG resultCode, LONG openResult, std::string description);
  LONG Close();
  LONG DirectIO(LONG command, InOut<LONG> data, InOut<BSTR> text);
  // Calls the service object's method soId with the arguments (and a pRC
  // after them when withResult); its result, or the control's own code when
  // the call fails or no device is open.
  LONG Forward(DISPID soId, std::initializer_list<VARIANT> args, bool withResult);

  // The service object's number or text property; false when its call failed.
  bool SoNumber(LONG index, LONG* value);
  bool SoText(LONG index, BSTR* text);
  void SetFreezeEvents(bool freeze);

  // Results of the control's own (no service object, or the call to it failed).
  LONG OwnResult(LONG code);

  void Raise(const Event& event, LONG* errorResponse = nullptr);
  void Deliver(const Event& event, LONG* errorResponse);

  ComPtr<IDispatch> so_;      // the open service object; empty while closed
  ComPtr<IDispatch> sink_;    // the host's event sink
  std::string soProgId_;
  bool useOwnResult_ = true;  // ResultCode reads resultCode_ instead of the service object's
  LONG resultCode_ = 101;     // OPOS_E_CLOSED
  LONG resultCodeExtended_ = 0;
  LONG openResult_ = 0;
  std::string openResultDescription_;
  bool freezeEvents_ = false;
  bool destroying_ = false;
  std::deque<Event> heldEvents_;
};

}  // namespace tovek::opos_control
