// The whole way from an OPOS application to the paper: the real service
// object module, created through COM for the device KX510 on COM1, prints on
// the virtual printer, whose renderer draws it. Every symbology of
// PrintBarCode, at a width that makes each module width from 2 to 7, reads
// back; a receipt of PrintNormal with escape sequences and a cut renders
// whole.
#include <gtest/gtest.h>

#include "platform/opos/opos_constants.h"
#include "service_object/tests/so_harness.h"
#include "simulator/render/tests/render_support.h"

namespace tovek::vprinter::test {
namespace {

using sotest::ComPrinter;
using tovek::ArgBstr;
using tovek::ArgI4;
using tovek::Bstr;

// The module-width thresholds of PrintBarCode: module width n + 2 up to
// reference x factor[n] millimetres.
constexpr double kFactors[] = {0.282, 0.423, 0.564, 0.706, 0.847, 0.905};

class ServiceObjectRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DefaultFontImage().size(), 65536u);
    ASSERT_EQ(env.RegisterModule(), S_OK);
    clock.Serve(&printer);
    env.ConfigureDevice("KX510", "COM1", std::nullopt, "115200");
    service.emplace();  // once the module is registered
    ASSERT_TRUE(so().ok());
    ASSERT_EQ(so().Open("KX510", &control), OPOS_SUCCESS);
    so().SetNumber(PIDXPtr_MapMode, PTR_MM_DOTS);
    RenderOptions options;
    options.fonts = {DefaultFontImage(), CompoundFontFolder()};
    renderer = std::make_unique<ReceiptRenderer>(options, sink);
    printer.Engine().SetPageObserver(renderer.get());
  }
  void TearDown() override { printer.Engine().SetPageObserver(nullptr); }
  sotest::ServiceObject& so() { return *service; }

  // What was printed since the last receipt, as a receipt.
  Receipt Printed() {
    EXPECT_TRUE(printer.Settle());
    printer.Engine().FlushPage();
    EXPECT_FALSE(sink.receipts.empty());
    if (sink.receipts.empty()) return {};
    Receipt r = std::move(sink.receipts.back());
    sink.receipts.clear();
    return r;
  }

  sotest::IsolatedEnvironment env;
  sotest::TestClock clock;
  sotest::MessageRecorder messages;
  sotest::EventRecorder control;
  ComPrinter printer{1};
  std::optional<sotest::ServiceObject> service;
  MemorySink sink;
  std::unique_ptr<ReceiptRenderer> renderer;
};

struct Symbol {
  LONG symbology;
  int reference;  // e of the symbology table
  std::u16string data;
  ZXing::BarcodeFormat format;
  std::string decoded;
  int modules;
};

TEST_F(ServiceObjectRender, PrintBarCodeReadsBackAtEveryModuleWidth) {
  const Symbol symbols[] = {
      {PTR_BCS_UPCA, 103, u"01234567890", ZXing::BarcodeFormat::UPCA, "012345678905", 95},
      {PTR_BCS_UPCE, 61, u"01234565", ZXing::BarcodeFormat::UPCE, "01234565", 51},
      {PTR_BCS_JAN8, 172, u"4012345", ZXing::BarcodeFormat::EAN8, "40123455", 67},
      {PTR_BCS_JAN13, 112, u"490272000507", ZXing::BarcodeFormat::EAN13, "4902720005074", 95},
      {PTR_BCS_ITF, 128, u"123456", ZXing::BarcodeFormat::ITF, "123456", 58},
      {PTR_BCS_Codabar, 171, u"A40156B", ZXing::BarcodeFormat::Codabar, "40156", 72},
      {PTR_BCS_Code39, 171, u"K5", ZXing::BarcodeFormat::Code39, "K5", 51},
      {PTR_BCS_Code93, 109, u"T93", ZXing::BarcodeFormat::Code93, "T93", 64},
      {PTR_BCS_Code128, 128, u"Ab1", ZXing::BarcodeFormat::Code128, "Ab1", 68},
  };
  for (const Symbol& s : symbols) {
    for (int n = 2; n <= 7; ++n) {
      SCOPED_TRACE(s.decoded + " at module width " + std::to_string(n));
      // The widest barcode of that module width, in whole millimetres; 8 dots each.
      const LONG widthMm = static_cast<LONG>(s.reference * kFactors[n - 2]);
      ASSERT_GT(widthMm, n == 2 ? 0 : s.reference * kFactors[n - 3]);
      Bstr data(s.data);
      EXPECT_EQ(so().Call(DISPID_PrintBarCode, {ArgI4(PTR_S_RECEIPT), ArgBstr(data.get()), ArgI4(s.symbology),
                                              ArgI4(80), ArgI4(widthMm * 8), ArgI4(PTR_BC_CENTER),
                                              ArgI4(PTR_BC_TEXT_BELOW)}),
                OPOS_SUCCESS);
      const std::vector<uint8_t> sent = printer.Take();
      const uint8_t moduleWidth[] = {0x1D, 0x77, static_cast<uint8_t>(n)};
      EXPECT_NE(std::search(sent.begin(), sent.end(), std::begin(moduleWidth), std::end(moduleWidth)), sent.end())
          << sotest::Hex(sent);
      if (s.modules * n > 576) {
        ASSERT_TRUE(printer.Settle());
        const auto lines = printer.LogLines();
        EXPECT_NE(lines.back().find("not drawn: the barcode is " + std::to_string(s.modules * n) + " dots wide"),
                  std::string::npos)
            << lines.back();
        continue;
      }
      const Receipt r = Printed();
      EXPECT_EQ(Decode(r.dots, s.format), s.decoded);
    }
  }
}

TEST_F(ServiceObjectRender, AReceiptOfPrintNormalRendersWhole) {
  Bstr text(u"\x1b|cA\x1b|4CCORNER SHOP\n\x1b|N1 x Coffee            3.50\n\x1b|bC\x1b|2uCTOTAL   3.50\n"
            u"\x1b|rvC thank you \n");
  EXPECT_EQ(so().Call(DISPID_PrintNormal, {ArgI4(PTR_S_RECEIPT), ArgBstr(text.get())}), OPOS_SUCCESS);
  EXPECT_EQ(so().Call(DISPID_CutPaper, {ArgI4(90)}), OPOS_SUCCESS);
  ASSERT_TRUE(printer.Settle());
  ASSERT_EQ(sink.receipts.size(), 1u) << ::testing::PrintToString(printer.LogLines());
  const Receipt& r = sink.receipts[0];
  EXPECT_TRUE(r.cut);
  const auto box = Bounds(r.dots);
  ASSERT_TRUE(box);
  EXPECT_LT(box->y0, 48) << "the double-size title starts the receipt";
  Bitmap title(r.dots.Width(), 48);
  title.OrRows(r.dots, 0, 48, 0, 0);
  const auto titleBox = Bounds(title);
  ASSERT_TRUE(titleBox);
  EXPECT_LE(std::abs(titleBox->x0 + titleBox->x1 - 640), 24) << "centred";
  for (const std::string& line : printer.LogLines()) {
    EXPECT_EQ(line.find("not drawn"), std::string::npos) << line;
    EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tovek::vprinter::test
