// How the control object calls a POSPrinter service object: through IDispatch
// by these dispatch ids. Number arguments go as VT_I4, texts as VT_BSTR, the
// control's own dispatch interface as VT_DISPATCH, and the result parameters
// (pRC, pNumber, pData, pString) as VT_BYREF | VT_I4 or VT_BYREF | VT_BSTR
// slots that the service object fills.
#pragma once

#include "platform/com/com.h"

namespace tovek::opos_control {

enum SoDispId : DISPID {
  kSoOpenService = 1,       // DeviceClass, DeviceName, pDispatch; pRC
  kSoCloseService = 2,      // pRC
  kSoClaimDevice = 3,       // Timeout; pRC
  kSoReleaseDevice = 4,     // pRC
  kSoCheckHealth = 5,       // Level; pRC
  kSoClearOutput = 6,       // pRC
  kSoDirectIO = 7,          // Command, pData, pString; pRC
  kSoBeginInsertion = 8,    // Timeout; pRC
  kSoBeginRemoval = 9,      // Timeout; pRC
  kSoChangePrintSide = 10,  // Side; pRC
  kSoCutPaper = 11,         // Percentage; pRC
  kSoEndInsertion = 12,     // pRC
  kSoEndRemoval = 13,       // pRC
  kSoMarkFeed = 14,         // Type; pRC
  kSoPrintBarCode = 15,     // Station, Data, Symbology, Height, Width, Alignment, TextPosition; pRC
  kSoPrintBitmap = 16,      // Station, FileName, Width, Alignment; pRC
  kSoPrintImmediate = 17,   // Station, Data; pRC
  kSoPrintNormal = 18,      // Station, Data; pRC
  kSoPrintTwoNormal = 19,   // Stations, Data1, Data2; pRC
  kSoRotatePrint = 20,      // Station, Rotation; pRC
  kSoSetBitmap = 21,        // BitmapNumber, Station, FileName, Width, Alignment; pRC
  kSoSetLogo = 22,          // Location, Data; pRC
  kSoTransactionPrint = 23, // Station, Control; pRC
  kSoValidateData = 24,     // Station, Data (no pRC)
  kSoGetPropertyNumber = 25,  // PropIndex; pNumber
  kSoSetPropertyNumber = 26,  // PropIndex, Number
  kSoGetPropertyString = 27,  // PropIndex; pString
  kSoSetPropertyString = 28,  // PropIndex, String
  kSoCOFreezeEvents = 29,     // Freeze (VT_BOOL); pRC
};

}  // namespace tovek::opos_control
