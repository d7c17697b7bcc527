// POSPrinterSO: the OPOS POSPrinter service object, one per control object.
#pragma once

#include <string>

#include "platform/com/com_object.h"
#include "platform/com/exception_barrier.h"
#include "platform/com/inproc_server.h"
#include "platform/opos/opos_constants.h"
#include "platform/registry/reg_key.h"
#include "service_object/core/iposprinter_so.h"
#include "service_object/core/so_state.h"
#include "service_object/port/port_state.h"
#include "service_object/print/byte_sink.h"
#include "service_object/print/escape_sequences.h"
#include "service_object/print/text_encoding.h"

namespace tovek::so {

// Live objects and server locks of the module, for DllCanUnloadNow.
extern ModuleUsage g_module;

class POSPrinterSO final : public RefCountedObject<IPOSPrinterSO, IID_IDispatch, IID_IPOSPrinterSO> {
 public:
  POSPrinterSO();
  POSPrinterSO(const POSPrinterSO&) = delete;
  POSPrinterSO& operator=(const POSPrinterSO&) = delete;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;

  // IPOSPrinterSO
  HRESULT STDMETHODCALLTYPE OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE CloseService(LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE ClaimDevice(LONG Timeout, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE ReleaseDevice(LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE CheckHealth(LONG Level, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE ClearOutput(LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE BeginInsertion(LONG Timeout, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE BeginRemoval(LONG Timeout, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE ChangePrintSide(LONG Side, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE CutPaper(LONG Percentage, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE EndInsertion(LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE EndRemoval(LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE MarkFeed(LONG Type, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width, LONG Alignment,
                       LONG TextPosition, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE PrintImmediate(LONG Station, BSTR Data, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE PrintNormal(LONG Station, BSTR Data, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE RotatePrint(LONG Station, LONG Rotation, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width, LONG Alignment,
                    LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE SetLogo(LONG Location, BSTR Data, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE TransactionPrint(LONG Station, LONG Control, LONG* pRC) override;
  HRESULT STDMETHODCALLTYPE ValidateData(LONG Station, BSTR Data) override;
  HRESULT STDMETHODCALLTYPE GetPropertyNumber(LONG PropIndex, LONG* pNumber) override;
  HRESULT STDMETHODCALLTYPE SetPropertyNumber(LONG PropIndex, LONG Number) override;
  HRESULT STDMETHODCALLTYPE GetPropertyString(LONG PropIndex, BSTR* pString) override;
  HRESULT STDMETHODCALLTYPE SetPropertyString(LONG PropIndex, BSTR String) override;
  HRESULT STDMETHODCALLTYPE COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC) override;

  // Reads the printer status and reports it through ResultCode,
  // ResultCodeExtended and status events (CheckHealth level 1).
  void StatusCheck();
  // Calls the named method of the control object's dispatch interface with
  // one VT_I4 argument; dropped silently when it has no such method.
  void FireEvent(const char16_t* name, LONG value);

  // The dialog-driven check of CheckHealth level 3.
  void InteractiveCheckHealth();

 private:
  ~POSPrinterSO() override;
  void ApplyEnablePreset();
  void ApplyMapModePreset(LONG mode);
  // What the print pipeline works on: this object's sink and state, the
  // process-wide ComPortNumber.
  PrintContext Context();
  // The optional "CodePage" value of the device key: the code page print
  // text is converted to (a box tells when it is not known).
  void UseCodePage(const RegKey& deviceKey);

  // The body of a method with a result parameter, behind the exception
  // barrier. `body` returns the OPOS result the method gives. When a byte
  // that the method wrote went to a configured serial port whose open failed,
  // the method reports OPOS_E_NOHARDWARE instead, in pRC and in ResultCode;
  // when one could not be delivered within the port's bound, OPOS_E_TIMEOUT.
  // A later method that delivers everything takes a ResultCode left so back
  // to OPOS_SUCCESS (unless it sets ResultCode itself), so one failure does
  // not show in the calls after it.
  template <class Body>
  HRESULT Reporting(LONG* pRC, Body body) {
    return ExceptionBarrier([&] {
      (void)out_.TakeDelivery();  // what came before belongs to another method
      const LONG resultBefore = state_.ResultCode;
      LONG rc = body();
      out_.EndOfOutput();
      const Delivery delivery = out_.TakeDelivery();
      const LONG failure = delivery == Delivery::NoPort     ? OPOS_E_NOHARDWARE
                           : delivery == Delivery::TimedOut ? OPOS_E_TIMEOUT
                                                            : OPOS_SUCCESS;
      if (failure != OPOS_SUCCESS) {
        rc = failure;
        state_.ResultCode = failure;
        failureShown_ = failure;
      } else if (failureShown_ != OPOS_SUCCESS) {
        if (state_.ResultCode == failureShown_ && resultBefore == failureShown_) state_.ResultCode = OPOS_SUCCESS;
        failureShown_ = OPOS_SUCCESS;
      }
      if (pRC != nullptr) *pRC = rc;
    });
  }
  // The body of a method without a result parameter, behind the barrier.
  template <class Body>
  HRESULT Silent(Body body) {
    return ExceptionBarrier([&] {
      body();
      out_.EndOfOutput();
    });
  }

  ServiceObjectState state_;
  PortSink out_;
  TextEncoder encoder_;
  // The failure (OPOS_E_NOHARDWARE or OPOS_E_TIMEOUT) the delivery rule set in
  // ResultCode; OPOS_SUCCESS when it set none.
  LONG failureShown_ = OPOS_SUCCESS;
};

}  // namespace tovek::so
