// TOVEKPTR's identity as a COM server: the class, its ProgIDs, the interface
// and type library GUIDs. The interface itself, IPOSPrinterSO with its dispatch
// ids, is the OPOS contract shared with the control object
// (platform/opos/pos_printer_so.h).
//
// Through Invoke, arguments come in the usual reverse order and are converted
// as OLE Automation converts them: numbers to VT_I4 (from VT_I2, VT_R8,
// VT_BOOL, numeric text, by reference or by value), texts to VT_BSTR
// (VT_EMPTY is the empty text), the control object's dispatch interface
// VT_DISPATCH (or VT_EMPTY for none). Result parameters are by-reference slots
// of their type or variables (VT_BYREF | VT_VARIANT), which receive the
// result as VT_I4 or VT_BSTR; at the end they may be left out, and the result
// variant of Invoke, when given, receives the last one (pRC, or pNumber /
// pString for the property getters). The text that GetPropertyString's
// by-reference pString held is freed and replaced (pass a null BSTR or one
// you own).
#pragma once

#include "platform/com/com.h"
#include "platform/opos/pos_printer_so.h"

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

