// The OPOS POSPrinter service object interface of TOVEKPTR.
//
// IPOSPrinterSO is a dual interface: a C++ class deriving from IDispatch whose
// 29 methods follow the IDispatch slots in the order below, and the same
// methods reachable through IDispatch::Invoke by the dispatch ids 1 to 29 or by
// name (GetIDsOfNames, case-insensitive).
//
// Through Invoke, arguments come in the usual reverse order. Number arguments
// are VT_I4 (VT_BOOL and by-reference VT_I4 are accepted too), texts VT_BSTR
// (or by-reference VT_BSTR; VT_EMPTY is the empty text), the control object's
// dispatch interface VT_DISPATCH (or VT_EMPTY for none). The result parameters
// pRC, pNumber, pData and pString are by-reference: VT_I4 | VT_BYREF and
// VT_BSTR | VT_BYREF; result parameters at the end may be left out. The text
// that GetPropertyString's by-reference pString held is freed and replaced
// (pass a null BSTR or one you own). As a convenience the result variant of
// Invoke, when given, also receives pRC (VT_I4), or pNumber / pString for the
// property getters.
//
// Every method returns S_OK; the OPOS result goes to pRC and to the ResultCode
// property.
#pragma once

#include "platform/com/com.h"

// {20359800-62C8-4D3F-8294-72C02BA3ABBE}
inline constexpr IID IID_IPOSPrinterSO = {0x20359800, 0x62C8, 0x4D3F, {0x82, 0x94, 0x72, 0xC0, 0x2B, 0xA3, 0xAB, 0xBE}};
// {6F091929-661A-4CA0-A7FB-54BA8BB0309A}: the outgoing interface, declared
// with no methods; events go through the control object's own IDispatch.
inline constexpr IID DIID__IPOSPrinterSOEvents = {0x6F091929, 0x661A, 0x4CA0, {0xA7, 0xFB, 0x54, 0xBA, 0x8B, 0xB0, 0x30, 0x9A}};
// {D33ED18B-E353-446E-A0B5-48D1652A42B8}
inline constexpr CLSID CLSID_POSPrinterSO = {0xD33ED18B, 0xE353, 0x446E, {0xA0, 0xB5, 0x48, 0xD1, 0x65, 0x2A, 0x42, 0xB8}};
// {39720911-8999-4F10-B193-7E5BD10278CA}
inline constexpr GUID LIBID_TOVEKPTRLib = {0x39720911, 0x8999, 0x4F10, {0xB1, 0x93, 0x7E, 0x5B, 0xD1, 0x02, 0x78, 0xCA}};

inline constexpr char kPOSPrinterSOProgId[] = "TOVEKPTR.POSPrinterSO";
inline constexpr char kPOSPrinterSOProgIdVersioned[] = "TOVEKPTR.POSPrinterSO.1";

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
  virtual HRESULT OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC) = 0;
  virtual HRESULT CloseService(LONG* pRC) = 0;
  virtual HRESULT ClaimDevice(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT ReleaseDevice(LONG* pRC) = 0;
  virtual HRESULT CheckHealth(LONG Level, LONG* pRC) = 0;
  virtual HRESULT ClearOutput(LONG* pRC) = 0;
  virtual HRESULT DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC) = 0;
  virtual HRESULT BeginInsertion(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT BeginRemoval(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT ChangePrintSide(LONG Side, LONG* pRC) = 0;
  virtual HRESULT CutPaper(LONG Percentage, LONG* pRC) = 0;
  virtual HRESULT EndInsertion(LONG* pRC) = 0;
  virtual HRESULT EndRemoval(LONG* pRC) = 0;
  virtual HRESULT MarkFeed(LONG Type, LONG* pRC) = 0;
  virtual HRESULT PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width, LONG Alignment,
                               LONG TextPosition, LONG* pRC) = 0;
  virtual HRESULT PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC) = 0;
  virtual HRESULT PrintImmediate(LONG Station, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT PrintNormal(LONG Station, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC) = 0;
  virtual HRESULT RotatePrint(LONG Station, LONG Rotation, LONG* pRC) = 0;
  virtual HRESULT SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width, LONG Alignment,
                            LONG* pRC) = 0;
  virtual HRESULT SetLogo(LONG Location, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT TransactionPrint(LONG Station, LONG Control, LONG* pRC) = 0;
  virtual HRESULT ValidateData(LONG Station, BSTR Data) = 0;
  virtual HRESULT GetPropertyNumber(LONG PropIndex, LONG* pNumber) = 0;
  virtual HRESULT SetPropertyNumber(LONG PropIndex, LONG Number) = 0;
  // *pString receives a new text that the caller frees with SysFreeString.
  virtual HRESULT GetPropertyString(LONG PropIndex, BSTR* pString) = 0;
  virtual HRESULT SetPropertyString(LONG PropIndex, BSTR String) = 0;
  virtual HRESULT COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC) = 0;

 protected:
  ~IPOSPrinterSO() = default;
};
