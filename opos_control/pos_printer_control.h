// POSPrinterControl: the thin OPOS POSPrinter control object. It finds the
// device's service object in the registry, creates it in this process, and
// forwards every method and property to it through IDispatch; the service
// object's events come back by name ("SOData", "SODirectIO", "SOError",
// "SOOutputComplete", "SOStatusUpdate") and go on to the host's sinks on the
// connection point of the control's events (opos_control/opos_control.h).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "opos_control/opos_control.h"
#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/inproc_server.h"
#include "platform/com/type_library.h"

namespace tovek::opos_control {

// Live objects and server locks of the module, for DllCanUnloadNow.
extern ModuleUsage g_module;

class POSPrinterControl final : public RefCountedObject<IDispatch, IID_IDispatch, DIID_IOPOSPOSPrinter>,
                                public IConnectionPointContainer,
                                public IProvideClassInfo {
 public:
  POSPrinterControl();
  POSPrinterControl(const POSPrinterControl&) = delete;
  POSPrinterControl& operator=(const POSPrinterControl&) = delete;

  // IUnknown of its faces: IDispatch (the object's identity, also as
  // IOPOSPOSPrinter), IConnectionPointContainer and IProvideClassInfo.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return RefCountedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return RefCountedObject::Release(); }

  // IConnectionPointContainer: the one point of _IOPOSPOSPrinterEvents.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // IProvideClassInfo: the class OPOSPOSPrinter of the module's type library.
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;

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

  // An event as the service object raised it. An event delivered at once
  // hands the host the service object's own slots (ErrorResponse, DirectIO's
  // data and text), so the host's answers go back to it; a held one carries
  // copies, whose answers are dropped.
  struct Event {
    DISPID id;
    LONG values[4];
    std::u16string text;  // DirectIOEvent's
    LONG* number = nullptr;   // ErrorResponse or DirectIO's pData
    BSTR* string = nullptr;   // DirectIO's pString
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

  // An event of the service object: delivered at once on the thread that
  // created the control, else (or while frozen) held; held events go out in
  // order when that thread calls the control next (or events are unfrozen).
  void Raise(Event event);
  void Deliver(Event event);
  void DeliverHeld();

  ComPtr<IDispatch> so_;      // the open service object; empty while closed
  EventConnectionPoint events_{*this, DIID__IOPOSPOSPrinterEvents};
  const std::thread::id owner_ = std::this_thread::get_id();
  std::string soProgId_;
  bool useOwnResult_ = true;  // ResultCode reads resultCode_ instead of the service object's
  LONG resultCode_ = 101;     // OPOS_E_CLOSED
  LONG resultCodeExtended_ = 0;
  LONG openResult_ = 0;
  std::string openResultDescription_;
  bool freezeEvents_ = false;
  bool destroying_ = false;
  std::deque<Event> heldEvents_;  // held while frozen, on the owner's thread
  std::mutex foreignLock_;
  std::deque<Event> foreignEvents_;  // raised on another thread, for the owner's
};

}  // namespace tovek::opos_control
