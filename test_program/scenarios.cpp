// The scripts of the five test buttons.
#include "test_program/scenarios.h"

#include <array>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/base/local_time.h"
#include "platform/opos/opos_constants.h"

namespace ostrel {
namespace {

const std::string kEsc = "\x1b";

struct SaleItem {
  std::string_view name;
  int price;  // whole dollars
};
constexpr SaleItem kSampleSale[] = {{"apples", 10}, {"grapes", 20}, {"bananas", 30}, {"lemons", 40}, {"oranges", 50}};
constexpr double kCustomerPayment = 200.0;
constexpr double kTaxRate = 0.05;
constexpr double kTotalFactor = 1.05;

struct BarcodeRow {
  std::string_view label;
  std::string_view data;
  LONG symbology;
};
constexpr BarcodeRow kBarcodes[] = {
    {"EAN-13\n", "4902720005074", PTR_BCS_JAN13}, {"EAN-8\n", "48247320", PTR_BCS_JAN8},
    {"UPC-A\n", "12345678901", PTR_BCS_UPCA},     {"Codabar\n", "A3939889B", PTR_BCS_Codabar},
    {"Code-39\n", "TEST", PTR_BCS_Code39},
};

// Two-byte JIS X 0208 codes as hexadecimal pairs: 9, 9 and 6 characters.
constexpr std::string_view kKanjiLines[] = {
    "242A244F24682426243424362424245E2439\n",
    "4D2D246A46712426243424362424245E2439\n",
    "242A3835352424472439242B\n",
};

constexpr LONG kKanjiCharacterSet = 11;  // the service object's Kanji mode

constexpr ScenarioRow kScenarios[] = {
    {Scenario::Receipt, "receipt", 1000, "Asynchronous printing", RunReceipt},
    {Scenario::Barcode, "barcode", 1002, "Barcode", RunBarcode},
    {Scenario::Kanji, "kanji", 1003, "Kanji", RunKanji},
    {Scenario::PrintBitmap, "bitmap", 1004, "PrintBitmap", RunPrintBitmap},
    {Scenario::CheckHealth, "checkhealth", 1005, "CheckHealth", RunCheckHealth},
};

}  // namespace

tovek::MessageBoxRequest PlainMessage(std::string text) {
  tovek::MessageBoxRequest request;
  request.text = std::move(text);
  return request;
}

tovek::MessageBoxRequest InformationBox(std::string text) {
  tovek::MessageBoxRequest request;
  request.text = std::move(text);
  request.caption = kProgramName;
  request.icon = tovek::MessageIcon::Information;
  return request;
}

std::span<const ScenarioRow> Scenarios() { return kScenarios; }

const ScenarioRow* FindScenario(std::string_view name) {
  for (const ScenarioRow& row : kScenarios) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

const ScenarioRow& RowOf(Scenario scenario) {
  for (const ScenarioRow& row : kScenarios) {
    if (row.scenario == scenario) return row;
  }
  return kScenarios[0];
}

std::string Amount(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "$%.2f", amount);
  return text;
}

std::string PaddedLine(std::string_view label, std::string_view amount, long width) {
  const long blanks = width - static_cast<long>(label.size()) - static_cast<long>(amount.size());
  std::string line(label);
  if (blanks > 0) line.append(static_cast<size_t>(blanks), ' ');
  line += amount;
  return line;
}

std::string DateText(std::time_t when) {
  const std::tm local = tovek::LocalTime(when);
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::put_time(&local, "%B %d, %Y  %p %I:%M");
  return text.str();
}

void RunReceipt(ScenarioContext& context) {
  COPOSPOSPrinter& printer = context.printer;
  ScenarioUi& ui = context.ui;
  if (!printer.GetCapRecPresent()) {
    ui.ShowMessage(PlainMessage("This Printer doesn't have Receipt Station."));
    return;
  }
  ui.SetWaitCursor(true);
  const std::string date = DateText(context.now());

  printer.SetAsyncMode(true);
  if (printer.GetResultCode() != OPOS_SUCCESS) {
    // Stops at once: the cursor and AsyncMode stay as they are.
    ui.ShowMessage(PlainMessage("Cannot use a POS Printer."));
    return;
  }
  if (printer.GetCapRecBitmap()) printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|1B");
  if (printer.GetCapRecBarCode()) {
    printer.PrintBarCode(PTR_S_RECEIPT, "48247320", PTR_BCS_JAN8, 1000, printer.GetRecLineWidth(), PTR_BC_CENTER,
                         PTR_BC_TEXT_BELOW);
  }
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|500uF");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|N" + "123xxstreet,xxxcity,xxxxstate \n");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|rA" + "TEL 9999-99-9999   C#2\n");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|200uF");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|cA" + date + "\n");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|500uF");

  const LONG width = printer.GetRecLineChars();
  double subtotal = 0;
  for (const SaleItem& item : kSampleSale) {
    if (printer.GetResultCode() != OPOS_SUCCESS) break;
    subtotal += item.price;
    printer.PrintNormal(PTR_S_RECEIPT, PaddedLine(item.name, Amount(item.price), width) + "\n");
  }
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|200uF");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|bC" + PaddedLine("Before adding tax", Amount(subtotal), width) + "\n");
  printer.PrintNormal(PTR_S_RECEIPT,
                      kEsc + "|N" + kEsc + "|uC" + PaddedLine("tax   5.0%", Amount(subtotal * kTaxRate), width) + "\n");
  const double total = subtotal * kTotalFactor;
  // Printed double wide: half the line's characters.
  printer.PrintNormal(PTR_S_RECEIPT,
                      kEsc + "|N" + kEsc + "|bC" + kEsc + "|2C" + PaddedLine("total", Amount(total), width / 2) + "\n");
  printer.PrintNormal(PTR_S_RECEIPT,
                      kEsc + "|N" + PaddedLine("Customer's payment", Amount(kCustomerPayment), width) + "\n");
  printer.PrintNormal(PTR_S_RECEIPT, PaddedLine("Change", Amount(kCustomerPayment - total), width) + "\n");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|500uF");
  if (printer.GetCapRecBarCode()) {
    printer.PrintBarCode(PTR_S_RECEIPT, "4902720005074", PTR_BCS_JAN13, 1000, printer.GetRecLineWidth(),
                         PTR_BC_CENTER, PTR_BC_TEXT_BELOW);
  }
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|" + std::to_string(printer.GetRecLinesToPaperCut()) + "lF");
  if (printer.GetCapRecPapercut()) printer.CutPaper(100);
  if (printer.GetResultCode() != OPOS_SUCCESS) ui.ShowMessage(InformationBox("error"));
  printer.SetAsyncMode(false);
  ui.SetWaitCursor(false);
}

void RunBarcode(ScenarioContext& context) {
  COPOSPOSPrinter& printer = context.printer;
  for (const BarcodeRow& row : kBarcodes) {
    printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|N" + kEsc + "|1fT" + std::string(row.label));
    // Text above and below the bars.
    printer.PrintBarCode(PTR_S_RECEIPT, row.data, row.symbology, 800, printer.GetRecLineWidth(), PTR_BC_CENTER, -14);
  }
  printer.CutPaper(50);
}

void RunKanji(ScenarioContext& context) {
  COPOSPOSPrinter& printer = context.printer;
  context.ui.SetWaitCursor(true);
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|1fT");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|cA" + "WELCOME TO XXXXX!\n");
  printer.PrintNormal(PTR_S_RECEIPT, kEsc + "|N");
  printer.SetCharacterSet(kKanjiCharacterSet);
  printer.SetBinaryConversion(OPOS_BC_NIBBLE);
  for (std::string_view line : kKanjiLines) printer.PrintNormal(PTR_S_JOURNAL, line);
  printer.SetCharacterSet(0);
  printer.SetBinaryConversion(OPOS_BC_NONE);
  printer.CutPaper(0);
  context.ui.SetWaitCursor(false);
}

void RunPrintBitmap(ScenarioContext& context) {
  COPOSPOSPrinter& printer = context.printer;
  context.ui.SetWaitCursor(true);
  printer.PrintBitmap(PTR_S_JOURNAL, "opos.bmp", printer.GetRecLineWidth(), PTR_BM_CENTER);
  printer.CutPaper(99);
  context.ui.SetWaitCursor(false);
}

void RunCheckHealth(ScenarioContext& context) { context.printer.CheckHealth(OPOS_CH_INTERACTIVE); }

}  // namespace ostrel
