// IDispatch of POSPrinterSO: the 29 methods of IPOSPrinterSO by dispatch id and
// by name, each row bound to the vtable method itself, so the argument kinds
// and counts come from the interface's signatures.
#include "platform/com/dispatch_helpers.h"
#include "platform/com/exception_barrier.h"
#include "platform/com/type_library.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {

namespace {

using Table = DispatchTable<POSPrinterSO>;

// The table is a function-local static, built once on the first GetIDsOfNames or Invoke call and
// then shared by all printer objects. It therefore holds method pointers and no object; Invoke
// hands in the instance to call.
const Table& Members() {
  // Each row ties a method pointer to its name and dispatch id, and the two lookups below use
  // nothing else. A method added to the interface stays unreachable for late-bound callers until
  // it has a row here, and a wrong id in a row would send Invoke to another method.
  static const Table table = {
      Table::Method<&POSPrinterSO::OpenService>("OpenService", DISPID_OpenService),
      Table::Method<&POSPrinterSO::CloseService>("CloseService", DISPID_CloseService),
      Table::Method<&POSPrinterSO::ClaimDevice>("ClaimDevice", DISPID_ClaimDevice),
      Table::Method<&POSPrinterSO::ReleaseDevice>("ReleaseDevice", DISPID_ReleaseDevice),
      Table::Method<&POSPrinterSO::CheckHealth>("CheckHealth", DISPID_CheckHealth),
      Table::Method<&POSPrinterSO::ClearOutput>("ClearOutput", DISPID_ClearOutput),
      Table::Method<&POSPrinterSO::DirectIO>("DirectIO", DISPID_DirectIO),
      Table::Method<&POSPrinterSO::BeginInsertion>("BeginInsertion", DISPID_BeginInsertion),
      Table::Method<&POSPrinterSO::BeginRemoval>("BeginRemoval", DISPID_BeginRemoval),
      Table::Method<&POSPrinterSO::ChangePrintSide>("ChangePrintSide", DISPID_ChangePrintSide),
      Table::Method<&POSPrinterSO::CutPaper>("CutPaper", DISPID_CutPaper),
      Table::Method<&POSPrinterSO::EndInsertion>("EndInsertion", DISPID_EndInsertion),
      Table::Method<&POSPrinterSO::EndRemoval>("EndRemoval", DISPID_EndRemoval),
      Table::Method<&POSPrinterSO::MarkFeed>("MarkFeed", DISPID_MarkFeed),
      Table::Method<&POSPrinterSO::PrintBarCode>("PrintBarCode", DISPID_PrintBarCode),
      Table::Method<&POSPrinterSO::PrintBitmap>("PrintBitmap", DISPID_PrintBitmap),
      Table::Method<&POSPrinterSO::PrintImmediate>("PrintImmediate", DISPID_PrintImmediate),
      Table::Method<&POSPrinterSO::PrintNormal>("PrintNormal", DISPID_PrintNormal),
      Table::Method<&POSPrinterSO::PrintTwoNormal>("PrintTwoNormal", DISPID_PrintTwoNormal),
      Table::Method<&POSPrinterSO::RotatePrint>("RotatePrint", DISPID_RotatePrint),
      Table::Method<&POSPrinterSO::SetBitmap>("SetBitmap", DISPID_SetBitmap),
      Table::Method<&POSPrinterSO::SetLogo>("SetLogo", DISPID_SetLogo),
      Table::Method<&POSPrinterSO::TransactionPrint>("TransactionPrint", DISPID_TransactionPrint),
      Table::Method<&POSPrinterSO::ValidateData>("ValidateData", DISPID_ValidateData),
      Table::Method<&POSPrinterSO::GetPropertyNumber>("GetPropertyNumber", DISPID_GetPropertyNumber),
      Table::Method<&POSPrinterSO::SetPropertyNumber>("SetPropertyNumber", DISPID_SetPropertyNumber),
      Table::Method<&POSPrinterSO::GetPropertyString>("GetPropertyString", DISPID_GetPropertyString),
      Table::Method<&POSPrinterSO::SetPropertyString>("SetPropertyString", DISPID_SetPropertyString),
      Table::Method<&POSPrinterSO::COFreezeEvents>("COFreezeEvents", DISPID_COFreezeEvents),
  };
  return table;
}

}  // namespace

// The address of g_module only serves to tell which loaded module is meant, since that object lies
// inside this one. GetTypeInfo passes the same address, so both answer for the same module.
HRESULT POSPrinterSO::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = ModuleTypeInfoCount(reinterpret_cast<const void*>(&g_module));
  return S_OK;
}

// The out pointer is cleared before the index is checked, so a caller that ignores the error finds
// null and no stale pointer.
HRESULT POSPrinterSO::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Only index 0 is valid: an object has at most one type description, here that of IPOSPrinterSO.
  if (index != 0) return DISP_E_BADINDEX;
  return ModuleTypeInfo(reinterpret_cast<const void*>(&g_module), IID_IPOSPrinterSO, info);
}

// The locale is dropped: names resolve the same way under every LCID. The lookup runs inside the
// barrier because a C++ exception must not cross the COM boundary.
HRESULT POSPrinterSO::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return ExceptionBarrier([&] { return Members().GetIDsOfNames(riid, names, count, ids); });
}

// Looks up the row for the id and calls its method on this object. The LCID is ignored here too,
// so a caller's locale does not reach the argument conversion.
HRESULT POSPrinterSO::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argumentError) {
  return ExceptionBarrier(
      [&] { return Members().Invoke(*this, id, riid, flags, params, result, exception, argumentError); });
}

}  // namespace tovek::so
