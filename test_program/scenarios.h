// The test scenarios behind Ostrel's five test buttons, free of any window
// toolkit: each is a fixed script of calls on the control object wrapper that
// talks to the user only through ScenarioUi, so it runs the same from the
// window, from the command line and from a test.
#pragma once

#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/msgbox/message_box.h"
#include "test_program/opos_pos_printer.h"

namespace ostrel {

inline constexpr char kProgramName[] = "Ostrel";

// How a scenario shows messages and the wait cursor.
class ScenarioUi {
 public:
  virtual tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) = 0;
  // true: the wait cursor; false: the arrow.
  virtual void SetWaitCursor(bool wait) = 0;

 protected:
  ~ScenarioUi() = default;
};

// A plain message box: no title of its own, an OK button.
tovek::MessageBoxRequest PlainMessage(std::string text);
// An information box: the program's name as its title, the information icon.
tovek::MessageBoxRequest InformationBox(std::string text);

struct ScenarioContext {
  COPOSPOSPrinter& printer;
  ScenarioUi& ui;
  // The local date and time the receipt prints.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

enum class Scenario { Receipt, Barcode, Kanji, PrintBitmap, CheckHealth };

struct ScenarioRow {
  Scenario scenario;
  std::string_view name;     // on the command line (--run receipt,barcode)
  int buttonId;              // the dialog's test button
  std::string_view caption;  // of that button
  void (*run)(ScenarioContext& context);
};

// The five scenarios in the order of their buttons' ids.
std::span<const ScenarioRow> Scenarios();
const ScenarioRow* FindScenario(std::string_view name);
const ScenarioRow& RowOf(Scenario scenario);

// Button 1000 "Asynchronous printing": the sample receipt.
void RunReceipt(ScenarioContext& context);
// Button 1002: the five barcodes.
void RunBarcode(ScenarioContext& context);
// Button 1003: double-byte text given as hexadecimal pairs.
void RunKanji(ScenarioContext& context);
// Button 1004: "opos.bmp".
void RunPrintBitmap(ScenarioContext& context);
// Button 1005: the service object's interactive CheckHealth.
void RunCheckHealth(ScenarioContext& context);

// "$%.2f" of the amount.
std::string Amount(double amount);
// The label, blanks and the amount, width - |label| - |amount| blanks (none if
// that is 0 or less).
std::string PaddedLine(std::string_view label, std::string_view amount, long width);
// "%B %d, %Y  %p %I:%M" of the local time, with the C library's English names
// whatever the host's locale.
std::string DateText(std::time_t when);

}  // namespace ostrel
