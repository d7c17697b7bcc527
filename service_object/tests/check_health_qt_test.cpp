// CheckHealth level 3 with the Qt presenters on the offscreen platform: the
// real dialog built from its resource, Enter for Start, Escape and the close
// box for Close, the result box, and the box that Close shows over it.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "platform/msgbox/dialog.h"
#include "platform/msgbox/qt_dialog.h"
#include "platform/msgbox/qt_message_box.h"
#include "platform/opos/opos_constants.h"
#include "service_object/tests/so_harness.h"

namespace sotest {
namespace {

using tovek::ArgI4;

// Acts on the modal widget that is up, one step at a time, while the service
// object's call runs the dialog's loop. A step that opens another modal
// widget posts its action, so that the driver goes on in that widget's loop.
class Driver {
 public:
  // A step returns true once it has done its part.
  void Then(std::function<bool(QWidget* modal)> step) { steps_.push_back(std::move(step)); }
  void Start() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!steps_.empty() && modal != nullptr && steps_.front()(modal)) steps_.pop_front();
    });
    timer_.start(5);
  }
  bool Done() const { return steps_.empty(); }

 private:
  std::deque<std::function<bool(QWidget*)>> steps_;
  QTimer timer_;
};

template <class W>
W* Find(QWidget* in, const char* name) {
  return in->findChild<W*>(QString::fromLatin1(name));
}

class CheckHealthQtTest : public ServiceObjectFixture {
 protected:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    tovek::InstallQtMessagePresenter();  // over the fixture's recorder: boxes are real here
    tovek::InstallQtDialogPresenter();
    ASSERT_NO_FATAL_FAILURE(ServiceObjectFixture::SetUp());
    ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "19200"));
    printer.Take();
  }

  // After the check the shared port is open again: output reaches the printer.
  void ExpectSharedPortOpen() {
    so.SetNumber(PIDXPtr_CharacterSet, 437);
    EXPECT_EQ(Hex(printer.Take()), "1C 2E");
  }

  // Answers the box that comes up with OK; its text in *text.
  static std::function<bool(QWidget*)> AnswerBox(std::string* text) {
    return [text](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return false;
      *text = box->text().toStdString();
      box->button(QMessageBox::Ok)->click();
      return true;
    };
  }

  void TearDown() override {
    tovek::SetDialogPresenter({});
    tovek::SetMessagePresenter({});
    app_.reset();
  }

  int argc_ = 1;
  char name_[24] = "check_health_qt_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  ComPrinter& printer = ServedPrinter(1);
  ServiceObject so;
};

TEST_F(CheckHealthQtTest, TheDialogRunsStartWithEnterAndCloseWithEscape) {
  Driver driver;
  QDialog* shown = nullptr;
  std::string boxText;
  QWidget* boxOwner = nullptr;
  driver.Then([&](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr) return false;
    shown = dialog;
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Printer Check Health Interactive");
    auto* start = Find<QPushButton>(dialog, "IDC_1");
    auto* close = Find<QPushButton>(dialog, "IDC_2");
    auto* receipt = Find<QRadioButton>(dialog, "IDC_201");
    auto* journal = Find<QRadioButton>(dialog, "IDC_202");
    auto* slip = Find<QRadioButton>(dialog, "IDC_203");
    auto* result = Find<QLineEdit>(dialog, "IDC_204");
    EXPECT_TRUE(start && close && receipt && journal && slip && result);
    if (!(start && close && receipt && journal && slip && result)) return true;
    EXPECT_EQ(start->text().toStdString(), "&Start");
    EXPECT_TRUE(start->isDefault());
    EXPECT_EQ(close->text().toStdString(), "&Close");
    EXPECT_TRUE(receipt->isChecked());
    EXPECT_FALSE(journal->isEnabled());
    EXPECT_FALSE(slip->isEnabled());
    EXPECT_EQ(result->text().toStdString(), "");
    // Laid out from the dialog units: Close sits below Start, right of the radio buttons.
    EXPECT_GT(close->y(), start->y());
    EXPECT_GT(start->x(), receipt->x() + receipt->width());
    QTest::keyClick(dialog, Qt::Key_Return);  // Start
    EXPECT_EQ(result->text().toStdString(), "OPOS_SUCCESS");
    QTest::keyClick(dialog, Qt::Key_Return);  // and again
    return true;
  });
  driver.Then([&](QWidget* modal) {
    // Close: its box comes up over the dialog, in a loop of its own, so the
    // key goes in from outside this step.
    QTimer::singleShot(0, modal, [modal] { QTest::keyClick(modal, Qt::Key_Escape); });
    return true;
  });
  driver.Then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    boxText = box->text().toStdString();
    boxOwner = box->parentWidget();
    EXPECT_EQ(box->windowTitle().toStdString(), "SetupPOS");
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  driver.Start();
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(boxText,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\nResultCodeExtended = 0");
  EXPECT_EQ(boxOwner, shown);
  // The check's own request, then each press's request and receipt.
  EXPECT_EQ(Hex(printer.Take()), "10 04 01 10 04 01 " + kCheckHealthReceipt + " 10 04 01 " + kCheckHealthReceipt);
  EXPECT_EQ(so.GetString(PIDX_CheckHealthText), "Interactive Check : Canceled");
  ExpectSharedPortOpen();
}

TEST_F(CheckHealthQtTest, TheCloseBoxClosesWithoutStart) {
  Driver driver;
  std::string boxText;
  driver.Then([&](QWidget* modal) {
    if (qobject_cast<QDialog*>(modal) == nullptr || qobject_cast<QMessageBox*>(modal) != nullptr) return false;
    QTimer::singleShot(0, modal, [modal] { modal->close(); });  // the title bar's close box
    return true;
  });
  driver.Then(AnswerBox(&boxText));
  driver.Start();
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(boxText,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Canceled\nResultCodeExtended = 0");
  EXPECT_EQ(Hex(printer.Take()), "10 04 01");  // the check's own request; nothing from the dialog
  ExpectSharedPortOpen();
}

TEST_F(CheckHealthQtTest, PaperOutInTheDialogShowsItsTextPrintsNothingAndCloseReportsTheError) {
  printer.SetStatus(0x12);  // the check itself takes 0x12 as no change: the dialog opens
  Driver driver;
  std::string resultText, boxText;
  driver.Then([&](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr || qobject_cast<QMessageBox*>(modal) != nullptr) return false;
    Find<QPushButton>(dialog, "IDC_1")->click();
    resultText = Find<QLineEdit>(dialog, "IDC_204")->text().toStdString();
    QTimer::singleShot(0, dialog, [dialog] { Find<QPushButton>(dialog, "IDC_2")->click(); });
    return true;
  });
  driver.Then(AnswerBox(&boxText));
  driver.Start();
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(resultText, "OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY");
  EXPECT_EQ(boxText, "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\nResultCodeExtended = 203");
  EXPECT_EQ(Hex(printer.Take()), "10 04 01 10 04 01");  // both requests, no receipt
  EXPECT_EQ(so.GetString(PIDX_CheckHealthText), "Interactive Check : Canceled");
  printer.SetStatus(0x16);
  ExpectSharedPortOpen();
}

TEST_F(CheckHealthQtTest, ACoverOpenShowsTheErrorBoxAndNoDialog) {
  printer.SetStatus(0x1E);
  Driver driver;
  bool sawDialog = false;
  std::string boxText;
  driver.Then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      sawDialog = sawDialog || qobject_cast<QDialog*>(modal) != nullptr;
      return false;
    }
    boxText = box->text().toStdString();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  driver.Start();
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERACTIVE)}), OPOS_SUCCESS);
  EXPECT_TRUE(driver.Done());
  EXPECT_FALSE(sawDialog);
  EXPECT_EQ(boxText, "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\nResultCodeExtended = 201");
  EXPECT_EQ(Hex(printer.Take()), "10 04 01");
  ExpectSharedPortOpen();
}

}  // namespace
}  // namespace sotest
