// The print methods of POSPrinterSO. Not built yet: each reports OPOS_SUCCESS
// and sends nothing.
#include "platform/opos/opos_constants.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {

namespace {
HRESULT Done(LONG* pRC) {
  if (pRC) *pRC = OPOS_SUCCESS;
  return S_OK;
}
}  // namespace

HRESULT POSPrinterSO::BeginInsertion(LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::BeginRemoval(LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::ChangePrintSide(LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::CutPaper(LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::EndInsertion(LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::EndRemoval(LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::MarkFeed(LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::PrintBarCode(LONG, BSTR, LONG, LONG, LONG, LONG, LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::PrintBitmap(LONG, BSTR, LONG, LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::PrintImmediate(LONG, BSTR, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::PrintNormal(LONG, BSTR, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::PrintTwoNormal(LONG, BSTR, BSTR, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::RotatePrint(LONG, LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::SetBitmap(LONG, LONG, BSTR, LONG, LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::SetLogo(LONG, BSTR, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::TransactionPrint(LONG, LONG, LONG* pRC) { return Done(pRC); }
HRESULT POSPrinterSO::ValidateData(LONG, BSTR) { return S_OK; }

}  // namespace tovek::so
