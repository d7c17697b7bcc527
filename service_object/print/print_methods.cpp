// The print methods of POSPrinterSO. Not built yet: each reports OPOS_SUCCESS
// and sends nothing.
#include "platform/opos/opos_constants.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {

namespace {
LONG Done() { return OPOS_SUCCESS; }
}  // namespace

HRESULT POSPrinterSO::BeginInsertion(LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::BeginRemoval(LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::ChangePrintSide(LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::CutPaper(LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::EndInsertion(LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::EndRemoval(LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::MarkFeed(LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::PrintBarCode(LONG, BSTR, LONG, LONG, LONG, LONG, LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::PrintBitmap(LONG, BSTR, LONG, LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::PrintImmediate(LONG, BSTR, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::PrintNormal(LONG, BSTR, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::PrintTwoNormal(LONG, BSTR, BSTR, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::RotatePrint(LONG, LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::SetBitmap(LONG, LONG, BSTR, LONG, LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::SetLogo(LONG, BSTR, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::TransactionPrint(LONG, LONG, LONG* pRC) { return Reporting(pRC, Done); }
HRESULT POSPrinterSO::ValidateData(LONG, BSTR) { return S_OK; }

}  // namespace tovek::so
