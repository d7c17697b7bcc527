// The OPOS POSPrinter service object interface as the control object calls it
// and a service object answers it: IPOSPrinterSO, a dual interface whose 29
// methods follow the IDispatch slots in the order below, with the dispatch ids
// 1 to 29 in the same order.
//
// Both sides build their dispatch tables from these member signatures, so the
// argument kinds and counts of a call are fixed at compile time on both sides:
// number arguments are VT_I4, texts VT_BSTR, the control object's dispatch
// interface VT_DISPATCH (what a caller passes is converted to them), and the
// result parameters (pRC, pNumber, pData, pString) by-reference slots
// (VT_BYREF | VT_I4, VT_BYREF | VT_BSTR, or a VT_BYREF | VT_VARIANT variable).
// Every method returns S_OK; the OPOS result goes to pRC and to ResultCode.
#pragma once

#include "platform/com/com.h"

// Dispatch ids, in the order of the vtable.
enum POSPrinterSODispId : DISPID {
  DISPID_OpenService = 1,
  DISPID_CloseService = 2,
  DISPID_ClaimDevice = 3,
  DISPID_ReleaseDevice = 4,
  DISPID_CheckHealth = 5,
  DISPID_ClearOutput = 6,
  DISPID_DirectIO = 7,
  DISPID_BeginInsertion = 8,
  DISPID_BeginRemoval = 9,
  DISPID_ChangePrintSide = 10,
  DISPID_CutPaper = 11,
  DISPID_EndInsertion = 12,
  DISPID_EndRemoval = 13,
  DISPID_MarkFeed = 14,
  DISPID_PrintBarCode = 15,
  DISPID_PrintBitmap = 16,
  DISPID_PrintImmediate = 17,
  DISPID_PrintNormal = 18,
  DISPID_PrintTwoNormal = 19,
  DISPID_RotatePrint = 20,
  DISPID_SetBitmap = 21,
  DISPID_SetLogo = 22,
  DISPID_TransactionPrint = 23,
  DISPID_ValidateData = 24,
  DISPID_GetPropertyNumber = 25,
  DISPID_SetPropertyNumber = 26,
  DISPID_GetPropertyString = 27,
  DISPID_SetPropertyString = 28,
  DISPID_COFreezeEvents = 29,
};

class IPOSPrinterSO : public IDispatch {
 public:
  virtual HRESULT STDMETHODCALLTYPE OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseService(LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClaimDevice(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseDevice(LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckHealth(LONG Level, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearOutput(LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginInsertion(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginRemoval(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE ChangePrintSide(LONG Side, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE CutPaper(LONG Percentage, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndInsertion(LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndRemoval(LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE MarkFeed(LONG Type, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width, LONG Alignment,
                               LONG TextPosition, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintImmediate(LONG Station, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintNormal(LONG Station, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE RotatePrint(LONG Station, LONG Rotation, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width, LONG Alignment,
                            LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogo(LONG Location, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE TransactionPrint(LONG Station, LONG Control, LONG* pRC) = 0;
  virtual HRESULT STDMETHODCALLTYPE ValidateData(LONG Station, BSTR Data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyNumber(LONG PropIndex, LONG* pNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPropertyNumber(LONG PropIndex, LONG Number) = 0;
  // *pString receives a new text that the caller frees with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetPropertyString(LONG PropIndex, BSTR* pString) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPropertyString(LONG PropIndex, BSTR String) = 0;
  virtual HRESULT STDMETHODCALLTYPE COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC) = 0;

 protected:
  ~IPOSPrinterSO() = default;
};
