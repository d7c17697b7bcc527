// The text, paper and slip methods of POSPrinterSO: each sends what the
// print pipeline gives for it, inside the delivery rule.
#include "platform/opos/opos_constants.h"
#include "service_object/core/pos_printer_so.h"
#include "service_object/print/barcode.h"
#include "service_object/print/bitmap.h"
#include "service_object/print/print_pipeline.h"

namespace tovek::so {

namespace {
// A view over the characters, not a copy: it is used inside the call that passed the BSTR, while
// the caller still holds the string.
std::u16string_view Text(BSTR text) { return tovek::BstrText(text); }
// The body of the methods that send nothing: it goes through Reporting like the printing ones, so
// they report success by the same path.
LONG Nothing() { return OPOS_SUCCESS; }
}  // namespace

HRESULT POSPrinterSO::PrintNormal(LONG /*Station*/, BSTR Data, LONG* pRC) {
  return Reporting(pRC, [&] {
    PrintContext context = Context();
    // The so:: is needed here: inside the class the plain name finds this COM method first, not
    // the pipeline function of the same name.
    so::PrintNormal(context, encoder_, Text(Data));
    return OPOS_SUCCESS;
  });
}

HRESULT POSPrinterSO::PrintImmediate(LONG /*Station*/, BSTR Data, LONG* pRC) {
  return Reporting(pRC, [&] {
    PrintContext context = Context();
    so::PrintImmediate(context, encoder_, Text(Data));
    return OPOS_SUCCESS;
  });
}

// Data2 is dropped, so a caller that passes different texts for two stations gets the first one
// printed and no error.
HRESULT POSPrinterSO::PrintTwoNormal(LONG /*Stations*/, BSTR Data1, BSTR /*Data2*/, LONG* pRC) {
  return Reporting(pRC, [&] {
    PrintContext context = Context();
    so::PrintTwoNormal(context, encoder_, Text(Data1));
    return OPOS_SUCCESS;
  });
}

// The interface gives no pRC to fill, hence Silent and a body that returns no code.
HRESULT POSPrinterSO::ValidateData(LONG /*Station*/, BSTR Data) {
  return Silent([&] {
    PrintContext context = Context();
    ValidateSequence(context, encoder_, Text(Data));
  });
}

HRESULT POSPrinterSO::TransactionPrint(LONG /*Station*/, LONG Control, LONG* pRC) {
  return Reporting(pRC, [&] {
    // Takes the sink alone: the commands depend on Control and not on the object's state, so no
    // PrintContext is built.
    so::TransactionPrint(out_, Control);
    return OPOS_SUCCESS;
  });
}

HRESULT POSPrinterSO::CutPaper(LONG Percentage, LONG* pRC) {
  return Reporting(pRC, [&] {
    so::CutPaper(out_, Percentage);
    return OPOS_SUCCESS;
  });
}

HRESULT POSPrinterSO::RotatePrint(LONG /*Station*/, LONG Rotation, LONG* pRC) {
  return Reporting(pRC, [&] {
    so::RotatePrint(out_, Rotation);
    return OPOS_SUCCESS;
  });
}

// Nothing to do: no mark sensing, no slip station.
HRESULT POSPrinterSO::MarkFeed(LONG, LONG* pRC) { return Reporting(pRC, Nothing); }
HRESULT POSPrinterSO::BeginInsertion(LONG, LONG* pRC) { return Reporting(pRC, Nothing); }
HRESULT POSPrinterSO::BeginRemoval(LONG, LONG* pRC) { return Reporting(pRC, Nothing); }
HRESULT POSPrinterSO::ChangePrintSide(LONG, LONG* pRC) { return Reporting(pRC, Nothing); }
HRESULT POSPrinterSO::EndInsertion(LONG* pRC) { return Reporting(pRC, Nothing); }
HRESULT POSPrinterSO::EndRemoval(LONG* pRC) { return Reporting(pRC, Nothing); }

// Height goes nowhere, while Width reaches the pipeline in the units of the current MapMode.
HRESULT POSPrinterSO::PrintBarCode(LONG /*Station*/, BSTR Data, LONG Symbology, LONG /*Height*/, LONG Width,
                                   LONG Alignment, LONG TextPosition, LONG* pRC) {
  return Reporting(pRC, [&] {
    PrintContext context = Context();
    so::PrintBarCode(context, encoder_, Text(Data), Symbology, Width, Alignment, TextPosition);
    return OPOS_SUCCESS;
  });
}

// Width and Alignment are ignored, unlike SetBitmap, which passes its Alignment on. The image size
// comes from the file.
HRESULT POSPrinterSO::PrintBitmap(LONG /*Station*/, BSTR FileName, LONG /*Width*/, LONG /*Alignment*/, LONG* pRC) {
  return Reporting(pRC, [&] {
    PrintContext context = Context();
    so::PrintBitmap(context, Text(FileName));
    return OPOS_SUCCESS;
  });
}

// BitmapNumber is not passed on, so calls that differ just in the number send the same bytes for
// the same file and alignment.
HRESULT POSPrinterSO::SetBitmap(LONG /*BitmapNumber*/, LONG /*Station*/, BSTR FileName, LONG /*Width*/,
                                LONG Alignment, LONG* pRC) {
  return Reporting(pRC, [&] {
    PrintContext context = Context();
    so::SetBitmap(context, Text(FileName), Alignment);
    return OPOS_SUCCESS;
  });
}

// The printer's logos are not used: nothing to send.
HRESULT POSPrinterSO::SetLogo(LONG /*Location*/, BSTR /*Data*/, LONG* pRC) { return Reporting(pRC, Nothing); }

}  // namespace tovek::so
