// CheckHealth level 3 through the real module on the virtual printer: the
// status read, the error box or the dialog, Start printing the test receipt
// over the dialog's own port, Close reporting, and the shared serial port
// open again afterwards. A scripted presenter presses the buttons.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/msgbox/dialog.h"
#include "platform/opos/opos_constants.h"
#include "service_object/tests/so_harness.h"
#include "simulator/fixture/virtual_printer.h"

namespace sotest {
namespace {

using tovek::ArgI4;

// Ids of the dialog's controls. The first two are what a step hands to OnAction as its action; 204
// is the id under which the handler sets the result text.
constexpr int kStart = 1;
constexpr int kClose = 2;
constexpr int kResult = 204;

const std::string& kReceipt = kCheckHealthReceipt;

// Presses the dialog's buttons in order, running a step's `before` first,
// and records what the dialog shows.
class ScriptedDialog : public tovek::DialogView {
 public:
  struct Step {
    int action;
    std::function<void()> before;
  };
  // Installs itself as the process's dialog presenter and keeps the one it replaced. The presenter
  // captures this, so the object must stay where it is and outlive the CheckHealth calls made with
  // it.
  explicit ScriptedDialog(std::vector<Step> steps)
      : steps_(std::move(steps)), previous_(tovek::SetDialogPresenter([this](const tovek::DialogRequest& r, tovek::DialogHandler& h) {
          Present(r, h);
        })) {}
  // Puts the earlier presenter back; otherwise the next dialog in the process would call into a
  // destroyed object.
  ~ScriptedDialog() override { tovek::SetDialogPresenter(std::move(previous_)); }

  // texts keeps the last text set for an id, while resultTexts keeps each one in the order set,
  // whatever its id.
  void SetText(int id, const std::string& text) override {
    texts[id] = text;
    resultTexts.push_back(text);
  }
  // An id that was never set reads as empty.
  std::string Text(int id) const override {
    auto it = texts.find(id);
    return it == texts.end() ? "" : it->second;
  }
  // Boxes shown from within the dialog land here and not in the fixture's messages recorder, so a
  // test can tell which of the two ways a box took. The answer is OK at once, with no loop to run.
  tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) override {
    boxes.push_back(request);
    return tovek::MessageResult::Ok;
  }

  int shown = 0;
  tovek::DialogRequest request;
  std::map<int, std::string> texts;
  std::vector<std::string> resultTexts;
  std::vector<tovek::MessageBoxRequest> boxes;  // owned by the dialog
  bool ended = false;

 private:
  // Plays the whole life of the modal dialog inside the presenter call, so CheckHealth returns
  // only after the steps have run. OnAction returning true means the dialog has ended, and later
  // steps are dropped. With Start, Start, Close the handler gets 1, 1, 2 and ends on the 2; if the
  // steps run out first, ended stays false.
  void Present(const tovek::DialogRequest& r, tovek::DialogHandler& handler) {
    ++shown;
    request = r;
    for (const Step& step : steps_) {
      // Most steps carry nullptr here, and calling an empty std::function throws.
      if (step.before) step.before();
      if (handler.OnAction(step.action, *this)) {
        ended = true;
        return;
      }
    }
  }
  std::vector<Step> steps_;
  tovek::DialogPresenter previous_;
};

class CheckHealthTest : public ServiceObjectFixture, public ::testing::WithParamInterface<tovek::test::PrinterLine> {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only leaves that function; the wrapper makes this one stop
    // too.
    ASSERT_NO_FATAL_FAILURE(ServiceObjectFixture::SetUp());
    ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "19200"));
    // Drops the bytes sent while opening, so that the tests compare only what comes after.
    printer.Take();
  }
  // After the check the shared port is open again: output reaches the printer.
  void ExpectSharedPortOpen() {
    so.SetNumber(PIDXPtr_CharacterSet, 437);
    EXPECT_EQ(Hex(printer.Take()), "1C 2E");
  }

  ComPrinter& printer = ServedPrinter(1, GetParam());
  ServiceObject so;  // made once the fixture registered the module
};

INSTANTIATE_TEST_SUITE_P(Lines, CheckHealthTest, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(CheckHealthTest, StartPrintsTheReceiptEachTimeAndCloseReportsSuccess) {
  // Two presses of Start show that the dialog stays up after printing and can print again.
  ScriptedDialog dialog({{kStart, nullptr}, {kStart, nullptr}, {kClose, nullptr}});
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  ASSERT_EQ(dialog.shown, 1);
  EXPECT_TRUE(dialog.ended);
  EXPECT_EQ(dialog.request.caption, "Printer Check Health Interactive");
  EXPECT_EQ(dialog.request.width, 195);
  EXPECT_EQ(dialog.request.defaultAction, kStart);
  EXPECT_EQ(dialog.request.cancelAction, kClose);
  // The check's own request on the shared port, then two rounds of the dialog's.
  EXPECT_EQ(Hex(printer.Take()), "10 04 01 10 04 01 " + kReceipt + " 10 04 01 " + kReceipt);
  EXPECT_EQ(dialog.Text(kResult), "OPOS_SUCCESS");
  ASSERT_EQ(dialog.boxes.size(), 1u);
  EXPECT_EQ(dialog.boxes[0].caption, "SetupPOS");
  EXPECT_EQ(dialog.boxes[0].icon, tovek::MessageIcon::None);
  EXPECT_EQ(dialog.boxes[0].text,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\nResultCodeExtended = 0");
  // Close's box went through the dialog's view, so the process-wide presenter saw none.
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(so.GetString(PIDX_CheckHealthText), "Interactive Check : Canceled");  // nothing flows back
  EXPECT_TRUE(control.events.empty());
  ExpectSharedPortOpen();
}

TEST_P(CheckHealthTest, CloseWithoutStartReportsTheTextOfTheServiceObject) {
  // The text stays Canceled here because no Start ran; after a Start the box says Complete, as in
  // the test above.
  ScriptedDialog dialog({{kClose, nullptr}});
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  ASSERT_EQ(dialog.boxes.size(), 1u);
  EXPECT_EQ(dialog.boxes[0].text,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Canceled\nResultCodeExtended = 0");
  // One request only: Close sends nothing to the printer.
  EXPECT_EQ(Hex(printer.Take()), "10 04 01");
  ExpectSharedPortOpen();
}

TEST_P(CheckHealthTest, ACoverOpenShowsTheErrorBoxInsteadOfTheDialog) {
  // Installed although no dialog is expected, so that shown can prove it stayed at 0.
  ScriptedDialog dialog({{kClose, nullptr}});
  // Set before the call, so the check's own status read already meets the open cover.
  printer.SetStatus(0x1E);
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  EXPECT_EQ(dialog.shown, 0);
  // With no dialog up there is no view to own the box, so it goes to the process-wide presenter.
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].caption, "SetupPOS");
  EXPECT_EQ(messages.boxes[0].icon, tovek::MessageIcon::Information);
  // The 201 is the extended result of an open cover. The call itself still returns OPOS_SUCCESS:
  // the error shows only in the box and in the result properties.
  EXPECT_EQ(messages.boxes[0].text,
            "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\nResultCodeExtended = 201");
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_ILLEGAL);
  EXPECT_TRUE(control.events.empty());  // the interactive check fires no events
  // The check's request has to go first, because the next comparison takes in all output since the
  // last Take.
  printer.Take();
  ExpectSharedPortOpen();
}

TEST_P(CheckHealthTest, PaperOutInTheDialogPrintsNothingAndCloseReportsTheError) {
  // The status changes just before Start, after the check's own read has passed and the dialog is
  // up. Set any earlier, it would test the check's read and not the dialog's.
  ScriptedDialog dialog({{kStart, [this] { printer.SetStatus(0x12); }}, {kClose, nullptr}});
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  // Two requests, the check's and Start's, and no receipt after the second.
  EXPECT_EQ(Hex(printer.Take()), "10 04 01 10 04 01");
  EXPECT_EQ(dialog.Text(kResult), "OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY");
  ASSERT_EQ(dialog.boxes.size(), 1u);
  EXPECT_EQ(dialog.boxes[0].text,
            "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\nResultCodeExtended = 203");
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);  // the dialog's results stay in the dialog
  printer.SetStatus(0x16);
  ExpectSharedPortOpen();
}

// Without an answer the extended result keeps its last value, and that value decides between
// dialog and box. It is 0 at first, so the dialog opens; the internal check with 0x1E leaves 201,
// so the next silent check shows the error box.
TEST_P(CheckHealthTest, NoAnswerKeepsTheEarlierExtendedResult) {
  printer.SetSilent(true);
  {
    // The inner scope takes this presenter down before the second one is installed, so each object
    // counts its own call only.
    ScriptedDialog dialog({{kClose, nullptr}});
    EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
    EXPECT_EQ(dialog.shown, 1);  // 0 from OpenService
  }
  printer.SetSilent(false);
  printer.SetStatus(0x1E);
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);  // leaves 201
  printer.SetSilent(true);
  ScriptedDialog dialog({{kClose, nullptr}});
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  EXPECT_EQ(dialog.shown, 0);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_NE(messages.boxes[0].text.find("ResultCodeExtended = 201"), std::string::npos);
}

// A fixture of its own, because the tests above are tied to the served serial printer and its line
// parameter.
class CheckHealthParallelTest : public ServiceObjectFixture {};

TEST_F(CheckHealthParallelTest, OnAParallelPortPaperOutChangesNothingAndTheReceiptPrints) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "LPT1", std::nullopt, std::nullopt));
  // The same 0x12 before Start that stops the receipt on the serial port.
  ScriptedDialog dialog({{kStart, [&] { lpt1.SetStatus(0x12); }}, {kClose, nullptr}});
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  // Captured is compared whole, with no earlier Take: opening on LPT1 has sent nothing. The
  // receipt follows the second request in spite of the status.
  EXPECT_EQ(Hex(lpt1.Captured()), "10 04 01 10 04 01 " + kReceipt);
  EXPECT_EQ(dialog.Text(kResult), "OPOS_SUCCESS");
  ASSERT_EQ(dialog.boxes.size(), 1u);
  EXPECT_NE(dialog.boxes[0].text.find("Interactive Check : Complete"), std::string::npos);
}

class CheckHealthTerminalTest : public ServiceObjectFixture {};

// No ScriptedDialog is made here, so the dialog falls to the default handling, which writes it to
// stderr and closes it.
TEST_F(CheckHealthTerminalTest, WithoutAPresenterTheDialogIsClosedAtOnce) {
  // Puts a printer behind COM1 before the service object opens it; the test needs no handle to it.
  ServedPrinter(1);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "19200"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("dialog \"Printer Check Health Interactive\": [Start] [Close]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("dialog closed"), std::string::npos) << shown;
  ASSERT_EQ(messages.boxes.size(), 1u);  // Close's box, through the process's presenter
  EXPECT_NE(messages.boxes[0].text.find("Interactive Check : Canceled"), std::string::npos);
}

}  // namespace
}  // namespace sotest
