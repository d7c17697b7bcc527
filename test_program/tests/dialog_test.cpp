// The dialog "Printer OPOS test" on the offscreen platform: its controls laid
// out from the dialog units, OPEN and Close through real widgets, the events on
// the window's thread and the automation proxy's hold on the dialog, against
// the real control object and service object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/msgbox/qt_dialog.h"
#include "platform/opos/opos_constants.h"
#include "platform/testing/com_status.h"
#include "platform/testing/qt_environment.h"
#include "platform/testing/status.h"
#include "test_program/automation.h"
#include "test_program/tests/ostrel_rig.h"
#include "test_program/window/costrel_dlg.h"
#include "test_program/window/dialog_units.h"

namespace {

using ostrel_test::RecordingControl;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(control.ok());
    dialog = std::make_unique<ostrel::COstrelDlg>(lock, ostrel_test::FixedNow);
    dialog->show();
    ASSERT_TRUE(dialog->Printer().Created());
  }
  void TearDown() override { dialog.reset(); }

  QPushButton* Button(int id) { return dialog->findChild<QPushButton*>(QString::number(id)); }
  QLineEdit* NameBox() { return dialog->findChild<QLineEdit*>("1006"); }
  void ClickOpen(const char* name) {
    NameBox()->setText(name);
    Button(1007)->click();
  }
  std::vector<bool> TestButtonsEnabled() {
    std::vector<bool> enabled;
    for (int id : {1000, 1002, 1003, 1004, 1005}) enabled.push_back(Button(id)->isEnabled());
    return enabled;
  }
  std::vector<std::string> CallsFrom(size_t first) {
    std::vector<std::string> texts;
    const auto& calls = control.recorder().calls;
    for (size_t i = first; i < calls.size(); ++i) texts.push_back(calls[i].Text());
    return texts;
  }

  ostrel_test::OstrelWorld world;
  ostrel_test::InterposedControl control;
  ostrel_test::BoxRecorder boxes;
  ostrel::ProgramLock lock{true};
  std::unique_ptr<ostrel::COstrelDlg> dialog;
};

const std::vector<bool> kAllOff(5, false);
const std::vector<bool> kAllOn(5, true);

TEST_F(DialogTest, ControlsCaptionsAndLayout) {
  EXPECT_EQ(dialog->windowTitle(), "Printer OPOS test");
  EXPECT_EQ(dialog->font().pointSize(), 9);
  EXPECT_FALSE(dialog->windowIcon().isNull());
  EXPECT_FALSE(dialog->windowIcon().pixmap(16, 16).isNull());
  EXPECT_FALSE(dialog->windowIcon().pixmap(32, 32).isNull());

  const ostrel::DialogBaseUnits base = ostrel::BaseUnitsOf(dialog->font());
  ASSERT_GT(base.x, 0);
  ASSERT_GT(base.y, 0);
  EXPECT_EQ(dialog->size(), QSize(ostrel::DluToPixelsX(226, base), ostrel::DluToPixelsY(172, base)));

  struct Control {
    const char* objectName;  // the control id, or empty for those without one
    const char* className;
    const char* caption;
    int x, y, width, height;
  };
  const Control controls[] = {
      {"", "QLabel", "Printer Name:", 17, 15, 46, 12},
      {"1006", "QLineEdit", "", 66, 14, 73, 13},
      {"1007", "QPushButton", "OPEN", 148, 14, 50, 14},
      {"", "QGroupBox", "CheckHealth Interactive", 7, 37, 102, 38},
      {"1005", "QPushButton", "CheckHealth", 21, 51, 76, 14},
      {"", "QGroupBox", "Print Barcode", 111, 37, 102, 38},
      {"1002", "QPushButton", "Barcode", 125, 50, 76, 14},
      {"", "QGroupBox", "Normal Printing", 7, 79, 102, 38},
      {"1000", "QPushButton", "Asynchronous printing", 21, 93, 76, 14},
      {"", "QGroupBox", "Kanji Mode", 111, 79, 102, 38},
      {"1003", "QPushButton", "Kanji", 125, 93, 76, 14},
      {"", "QGroupBox", "Print logo bitmap", 7, 121, 102, 38},
      {"1004", "QPushButton", "PrintBitmap", 21, 135, 76, 14},
      {"1001", "QWidget", "", 112, 135, 23, 18},
      {"1", "QPushButton", "Close", 139, 136, 50, 14},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(std::string(c.objectName) + " " + c.caption);
    QWidget* widget = nullptr;
    for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (QString(w->metaObject()->className()) != c.className) continue;
      QString caption;
      if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
      if (auto* button = qobject_cast<QPushButton*>(w)) caption = button->text();
      if (auto* group = qobject_cast<QGroupBox*>(w)) caption = group->title();
      if (auto* edit = qobject_cast<QLineEdit*>(w)) caption = edit->text();
      if (w->objectName() == c.objectName && caption == c.caption) widget = w;
    }
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), ostrel::DialogRect(c.x, c.y, c.width, c.height, base));
  }
  EXPECT_TRUE(Button(1)->isDefault());
  EXPECT_FALSE(Button(1007)->isDefault());
  EXPECT_TRUE(dialog->findChild<QWidget*>("1001")->isHidden()) << "the control object has no face at run time";

  // Only the text box, OPEN and Close are usable at first.
  EXPECT_EQ(TestButtonsEnabled(), kAllOff);
  EXPECT_TRUE(NameBox()->isEnabled());
  EXPECT_TRUE(Button(1007)->isEnabled());
  EXPECT_TRUE(Button(1)->isEnabled());
  EXPECT_EQ(NameBox()->text(), "");
}

// Every caption fits inside its control with the style's margins, so no text
// touches the frame around it.
TEST_F(DialogTest, EveryCaptionFitsInsideItsFrame) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_LE(button->sizeHint().width(), button->width());
    EXPECT_LE(button->sizeHint().height(), button->height() + 1);
  }
  for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
    SCOPED_TRACE(group->title().toStdString());
    EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + group->fontMetrics().averageCharWidth() * 2,
              group->width());
  }
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_LE(label->sizeHint().width(), label->width());
  }
}

TEST(DialogUnits, ToPixels) {
  const ostrel::DialogBaseUnits base{7, 15};
  EXPECT_EQ(ostrel::DluToPixelsX(4, base), 7);
  EXPECT_EQ(ostrel::DluToPixelsY(8, base), 15);
  EXPECT_EQ(ostrel::DluToPixelsX(226, base), 396);  // 395.5 rounds up
  EXPECT_EQ(ostrel::DluToPixelsY(172, base), 323);  // 322.5 rounds up
  EXPECT_EQ(ostrel::DluToPixelsX(17, base), 30);    // 29.75
  EXPECT_EQ(ostrel::DialogRect(66, 14, 73, 13, base), QRect(116, 26, 128, 24));
}

TEST_F(DialogTest, NameCheckKeepsOpenEnabled) {
  ClickOpen("kx510");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please input the correct DeviceName."});
  EXPECT_EQ(boxes.boxes[0].caption, "");
  EXPECT_TRUE(Button(1007)->isEnabled());
  EXPECT_EQ(TestButtonsEnabled(), kAllOff);
  // A second try with the right name works.
  ClickOpen("KX510");
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(TestButtonsEnabled(), kAllOn);
  EXPECT_FALSE(Button(1007)->isEnabled());
}

TEST_F(DialogTest, AcceptedButUnconfiguredNameFails) {
  ClickOpen("KX630");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Open error"});
  EXPECT_EQ(dialog->Session().State(), ostrel::DialogState::Failed);
  EXPECT_FALSE(Button(1007)->isEnabled()) << "from Failed the program has to be restarted";
  EXPECT_EQ(TestButtonsEnabled(), kAllOff);
}

// A device whose port cannot be opened fails at the claim: the box says so
// and no test button can be pressed.
TEST_F(DialogTest, PortThatCannotBeOpenedFailsTheClaim) {
  setenv("TOVEK_COM2", world.folder().File("ttyUSB7").c_str(), 1);
  world.ConfigureDevice("KX510", "COM2");
  ClickOpen("KX510");
  unsetenv("TOVEK_COM2");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Claim error"});
  EXPECT_EQ(dialog->Session().State(), ostrel::DialogState::Failed);
  EXPECT_EQ(TestButtonsEnabled(), kAllOff);
}

TEST_F(DialogTest, PrinterWithoutBitmapSupportOpensWithoutSetBitmap) {
  control.recorder().answers[ostrel::kDispCapRecBitmap] = 0;
  const size_t first = control.recorder().calls.size();
  ClickOpen("KX510");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(TestButtonsEnabled(), kAllOn);
  for (const std::string& call : CallsFrom(first)) EXPECT_NE(call.rfind("171 ", 0), 0u) << call;
}

TEST_F(DialogTest, CloseBeforeOpenMakesItsThreeCalls) {
  QSignalSpy ended(dialog.get(), &ostrel::COstrelDlg::ended);
  const size_t first = control.recorder().calls.size();
  Button(1)->click();
  EXPECT_EQ(CallsFrom(first), (std::vector<std::string>{"38 method", "17 put false", "35 method"}));
  EXPECT_TRUE(dialog->Ended());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(dialog->isHidden());
}

TEST_F(DialogTest, CloseBoxAndCancelKeyCallNothing) {
  ClickOpen("KX510");
  const size_t first = control.recorder().calls.size();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->Ended());
  EXPECT_EQ(CallsFrom(first), std::vector<std::string>{});

  ostrel::ProgramLock otherLock(true);
  ostrel::COstrelDlg other(otherLock);
  other.show();
  const size_t before = control.recorder().calls.size();
  other.close();
  EXPECT_TRUE(other.Ended());
  EXPECT_EQ(CallsFrom(before), std::vector<std::string>{});
}

TEST_F(DialogTest, StatusEventsArriveOnTheWindowsLoop) {
  ClickOpen("KX510");
  ASSERT_EQ(TestButtonsEnabled(), kAllOn);
  ASSERT_EQ(tovek::InvokeByName(control.real(), "SOStatusUpdate", {tovek::ArgI4(PTR_SUE_REC_EMPTY)}), S_OK);
  EXPECT_EQ(TestButtonsEnabled(), kAllOn) << "handled from the loop, not inside the control's call";
  QCoreApplication::processEvents();
  EXPECT_EQ(TestButtonsEnabled(), kAllOff);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No receipt paper"});
  ASSERT_EQ(tovek::InvokeByName(control.real(), "SOStatusUpdate", {tovek::ArgI4(PTR_SUE_REC_PAPEROK)}), S_OK);
  QCoreApplication::processEvents();
  EXPECT_EQ(TestButtonsEnabled(), kAllOn);
}

TEST_F(DialogTest, ScriptThatStopsLeavesNoWaitCursor) {
  ClickOpen("KX510");
  control.recorder().after = [this](const RecordingControl::Call& call) {
    if (call.id == ostrel::kDispAsyncMode) control.recorder().answers[ostrel::kDispResultCode] = OPOS_E_ILLEGAL;
  };
  bool waitDuringBox = false;
  tovek::MessagePresenter recorder = tovek::SetMessagePresenter([&](const tovek::MessageBoxRequest& request) {
    waitDuringBox = QApplication::overrideCursor() != nullptr &&
                    QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    boxes.boxes.push_back(request);
    return tovek::MessageResult::Ok;
  });
  Button(1000)->click();
  tovek::SetMessagePresenter(std::move(recorder));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot use a POS Printer."});
  EXPECT_TRUE(waitDuringBox) << "the script stops with its wait cursor on";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "and the dialog drops it once the script returned";
}

TEST_F(DialogTest, AutomationProxyHoldsTheProgram) {
  ASSERT_TRUE(tovek::test::Succeeded(ostrel::RegisterOstrelApplication("/opt/ostrel/bin/ostrel")));
  ostrel::ProgramLock proxyLock(true);
  ostrel::AutomationServer server(proxyLock);
  ASSERT_TRUE(tovek::test::ComOk(server.Register()));
  ostrel::COstrelDlg held(proxyLock);
  held.show();
  QSignalSpy ended(&held, &ostrel::COstrelDlg::ended);

  CLSID clsid{};
  ASSERT_TRUE(tovek::test::ComOk(CLSIDFromProgID(u"Ostrel.Application", &clsid)));
  tovek::ComPtr<IDispatch> proxy;
  ASSERT_TRUE(
      tovek::test::ComOk(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, proxy.PutVoid())));
  held.findChild<QPushButton*>("1")->click();
  EXPECT_TRUE(held.isHidden()) << "a close request only hides the dialog";
  EXPECT_FALSE(held.Ended());
  EXPECT_EQ(ended.count(), 0);
  proxy.Reset();
  EXPECT_TRUE(held.Ended()) << "the program ends when the proxy goes";
  EXPECT_EQ(ended.count(), 1);
}

TEST_F(DialogTest, CheckHealthShowsTheServiceObjectsDialogInsideOstrel) {
  tovek::InstallQtDialogPresenter();
  ClickOpen("KX510");
  ASSERT_EQ(TestButtonsEnabled(), kAllOn);
  world.TakeBytes();
  // A person at the dialogs: Start, then Close, then OK on the closing box.
  // Each press is queued, so the timer's slot has returned when the next
  // modal loop runs.
  std::vector<std::string> seen;
  std::string resultText;
  QWidget* handled = nullptr;
  int presses = 0;
  QTimer person;
  person.setInterval(5);
  QObject::connect(&person, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (handled == box) return;
      handled = box;
      seen.push_back("box: " + box->text().toStdString());
      QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
      return;
    }
    if (seen.empty()) seen.push_back("dialog: " + modal->windowTitle().toStdString());
    if (presses == 0) {
      ++presses;
      QMetaObject::invokeMethod(modal->findChild<QPushButton*>("IDC_1"), "click", Qt::QueuedConnection);  // Start
    } else if (presses == 1 && handled == nullptr) {
      ++presses;
      resultText = modal->findChild<QLineEdit*>("IDC_204")->text().toStdString();
      QMetaObject::invokeMethod(modal->findChild<QPushButton*>("IDC_2"), "click", Qt::QueuedConnection);  // Close
    }
  });
  person.start();
  Button(1005)->click();
  person.stop();
  ASSERT_EQ(seen.size(), 2u) << seen.back();
  EXPECT_EQ(seen[0], "dialog: Printer Check Health Interactive");
  EXPECT_EQ(resultText, "OPOS_SUCCESS");
  EXPECT_EQ(seen.back(),
            "box: CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\n"
            "ResultCodeExtended = 0");
  std::string printed;
  for (uint8_t b : world.TakeBytes()) printed.push_back(static_cast<char>(b));
  EXPECT_NE(printed.find("Interactive Check!\nXXXXX OPOS \nServiceObjectVersion = 1005101\nDeviceName = KX510\n"
                         "\x1d\x56\x42"),
            std::string::npos)
      << ostrel_test::Hex(std::vector<uint8_t>(printed.begin(), printed.end()));
}

}  // namespace
