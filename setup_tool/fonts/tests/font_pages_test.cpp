// The "Font Setting" and "Firmware Update" pages of the window on the
// offscreen platform: their controls, their file dialogs and confirmations,
// and their downloads to the virtual printer, through real widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "escpos/download.h"
#include "platform/time/tick.h"
#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/fonts/maintenance.h"
#include "platform/testing/qt_environment.h"
#include "setup_tool/shell/window/form1.h"
#include "setup_tool/shell/window/tests/modal_answerer.h"
#include "setup_tool/tests/test_support.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

template <class W = QWidget>
W* Find(const QWidget& window, const QString& name) {
  W* w = window.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}
template <class W = QWidget>
W* Find(const QWidget& window, const char* name) {
  return Find<W>(window, QString::fromUtf8(name));
}
QString Row(const char* control, int i) { return QStringLiteral("%1(%2)").arg(QString::fromUtf8(control)).arg(i); }
bool Shown(const QWidget* w) { return w && !w->isHidden(); }

class FontPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    ASSERT_TRUE(root.Prepare(SeedFolder()));
    window = std::make_unique<Form1>(root);
    Find<QTabWidget>(*window, "SSTab1")->setCurrentIndex(3);
    Find<QTabWidget>(*window, "SSTab3")->setCurrentIndex(0);
  }
  // The printer takes the image before the job's programming wait starts on
  // the test's clock (a pseudo-terminal takes each write at once): the label
  // is watched while the job lets the window process its events.
  void ProgramOnceReceived(QLabel* label, size_t bytes) {
    watch_ = std::make_unique<QTimer>();
    watch_->setInterval(0);
    QObject::connect(watch_.get(), &QTimer::timeout, [this, label, bytes] {
      const std::string text = label->text().toStdString();
      if (text.rfind("Status : Programming ", 0) == 0 && text.find('%') == std::string::npos)
        printer.WaitForBytes(bytes, 20000);
    });
    watch_->start();
  }
  std::string Folder() { return root.Resolve(kCodePageFolder).string(); }

  tovek::ManualClock clock{0, 50};
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualPrinter printer;
  TempFolder dir;
  tovek::DataRoot root{dir.Path()};
  std::unique_ptr<Form1> window;
  std::unique_ptr<QTimer> watch_;
};

TEST_F(FontPages, ControlsShowTheStoredTableAndHideTheMaintenanceTools) {
  CodePageTable table = DefaultCodePageTable();
  table[2] = {"19", "PC858"};
  ASSERT_TRUE(tovek::test::Succeeded(WriteCodePageTable(root, table)));
  WriteBytes(root.Resolve(kModelNamePath), {'"', 'T', '8', '8', '"'});
  Find<QTabWidget>(*window, "SSTab3")->setCurrentIndex(1);
  Find<QTabWidget>(*window, "SSTab3")->setCurrentIndex(0);
  const QWidget& w = *window;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Find<QLineEdit>(w, Row("Pos_CP", i))->text().toStdString(), table[i].position);
    EXPECT_EQ(Find<QLineEdit>(w, Row("Text_CP", i))->text().toStdString(), table[i].name);
    EXPECT_FALSE(Find<QLineEdit>(w, Row("Text_CP", i))->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(w, Row("Pos_CP", i))->isEnabled(), i != 0);
    EXPECT_EQ(Find<QPushButton>(w, Row("Change_Cp", i))->text().toStdString(), "Change Table " + std::to_string(i));
    EXPECT_EQ(Find<QLabel>(w, Row("CP_Label", i))->text().toStdString(), kCodePageRowCaptions[i]);
  }
  EXPECT_EQ(Find<QLineEdit>(w, "model_name")->text().toStdString(), "T88");
  EXPECT_EQ(Find<QPushButton>(w, "Font_Updata")->text().toStdString(), "Download to Printer");
  for (const char* hidden : {"Font_Label", "Font_ProgressBar", "Frame17", "Command2", "Command3", "source_Text",
                             "Label21", "com_Text", "com_Label", "com_ProgressBar", "Firm_Text", "Firm_Label",
                             "Firm_ProgressBar", "Command4"}) {
    EXPECT_FALSE(Shown(Find(w, hidden))) << hidden;
  }
  EXPECT_EQ(Find<QPushButton>(w, "open_com")->text().toStdString(), "Open Compound File");
  EXPECT_EQ(Find<QPushButton>(w, "com_download")->text().toStdString(), "Download To Printer");
  EXPECT_EQ(Find<QCheckBox>(w, "ISP_ERROR")->text().toStdString(), "Ignore printer's malfunction");
  EXPECT_FALSE(Find<QCheckBox>(w, "ISP_ERROR")->isChecked());
}

TEST_F(FontPages, ChangeTableTakesAFileOfTheCodePageFolderAfterTheConfirmation) {
  const QWidget& w = *window;
  auto* name3 = Find<QLineEdit>(w, "Text_CP(3)");
  {
    ModalAnswerer answer({""});  // dialog cancelled
    Find<QPushButton>(w, "Change_Cp(3)")->click();
    EXPECT_EQ(answer.filters, std::vector<std::string>{"CodePage Files (*.CP)"});
    EXPECT_EQ(fs::path(answer.folders.at(0)), fs::path(Folder()));
    EXPECT_TRUE(answer.texts.empty());
  }
  {
    ModalAnswerer answer({Folder() + "/PC858.CP"}, {QMessageBox::Cancel});
    Find<QPushButton>(w, "Change_Cp(3)")->click();
    EXPECT_EQ(answer.texts, std::vector<std::string>{"Are you sure to Load ?"});
    EXPECT_EQ(answer.titles, std::vector<std::string>{"Load File"});
    EXPECT_EQ(name3->text().toStdString(), "PC860");
  }
  {
    ModalAnswerer answer({Folder() + "/PC858.CP"}, {QMessageBox::Ok});
    Find<QPushButton>(w, "Change_Cp(3)")->click();
    EXPECT_EQ(name3->text().toStdString(), "PC858");
  }
  // A file elsewhere is refused: the download reads only the folder's files.
  const std::string elsewhere = dir.Path().string() + "/Other.CP";
  WriteBytes(elsewhere, {'x'});
  ModalAnswerer answer({elsewhere}, {QMessageBox::Ok, QMessageBox::Ok});
  Find<QPushButton>(w, "Change_Cp(4)")->click();
  ASSERT_EQ(answer.texts.size(), 2u);
  EXPECT_NE(answer.texts[1].find("is not in the code page folder"), std::string::npos) << answer.texts[1];
  EXPECT_EQ(Find<QLineEdit>(w, "Text_CP(4)")->text().toStdString(), "PC863");
}

TEST_F(FontPages, FontDownloadFromTheWindowSavesTheTableOnSuccess) {
  const QWidget& w = *window;
  Find<QLineEdit>(w, "Pos_CP(3)")->setText("19");
  Find<QLineEdit>(w, "Text_CP(3)")->setText("PC858");
  auto* label = Find<QLabel>(w, "Font_Label");
  ProgramOnceReceived(label, 12 + 65536);
  ModalAnswerer answer;
  Find<QPushButton>(w, "Font_Updata")->click();
  EXPECT_EQ(answer.texts, std::vector<std::string>{"Undata Finish !!"});
  EXPECT_EQ(answer.titles, std::vector<std::string>{"Kestrova"});
  const Bytes image = ReadBytes(root.Resolve(kBuildCopyPath));
  ASSERT_EQ(image.size(), 65536u);
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size() + 5));
  // Byte by byte: GCC 12 warns falsely about inserting small ranges at -O2.
  Bytes wire{0x1C, 0xC7};
  for (int i = 0; i < 10; ++i) wire.push_back(static_cast<uint8_t>(escpos::kDefaultProgrammingKey[i]));
  for (uint8_t b : image) wire.push_back(b);
  for (uint8_t b : {0x1D, 0x49, 0x01, 0x1B, 0x88}) wire.push_back(b);
  EXPECT_EQ(printer.Captured(), wire);
  EXPECT_EQ(printer.State().fontImage, image);
  EXPECT_EQ(image[0xF0C3], 19);
  EXPECT_FALSE(Shown(label));
  EXPECT_FALSE(Shown(Find(w, "Font_ProgressBar")));
  CodePageTable saved{};
  ASSERT_TRUE(tovek::test::Succeeded(ReadCodePageTable(root, saved)));
  EXPECT_EQ(saved[3], (CodePageRow{"19", "PC858"}));
  EXPECT_EQ(window->CodePageErrorFlag(), 0);
}

// What the page shows while a download runs: the bar's value, the label's
// text and the button's width, each time the job lets the window run.
struct Moment {
  std::string status;
  int bar;
  int buttonWidth;
};

TEST_F(FontPages, ProgrammingWaitIsAPhaseOfItsOwnAndTheButtonKeepsItsSize) {
  window->show();
  QApplication::processEvents();
  const QWidget& w = *window;
  auto* label = Find<QLabel>(w, "Font_Label");
  auto* bar = Find<QProgressBar>(w, "Font_ProgressBar");
  auto* button = Find<QPushButton>(w, "Font_Updata");
  const int width = button->width();
  ProgramOnceReceived(label, 12 + 65536);
  std::vector<Moment> moments;
  QTimer record;
  record.setInterval(0);
  QObject::connect(&record, &QTimer::timeout, [&] {
    moments.push_back({label->text().toStdString(), bar->value(), button->width()});
  });
  record.start();
  ModalAnswerer answer;
  button->click();
  EXPECT_EQ(answer.texts, std::vector<std::string>{"Undata Finish !!"});

  std::vector<int> programming;  // the bar at each programming caption
  for (const Moment& m : moments) {
    EXPECT_EQ(m.buttonWidth, width) << m.status;
    if (m.status.rfind("Status : Programming Font Data", 0) == 0) programming.push_back(m.bar);
  }
  ASSERT_FALSE(programming.empty());
  // The transfer filled the bar; the programming wait starts it again and
  // fills it as its seconds go by.
  EXPECT_LT(programming.front(), 50);
  EXPECT_TRUE(std::is_sorted(programming.begin(), programming.end()));
  EXPECT_GT(programming.back(), programming.front());
}

TEST_F(FontPages, FontDownloadFromTheWindowOverTheParallelLink) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  const QWidget& w = *window;
  Find<QAbstractButton>(w, "PortSelect_Parallel")->click();
  ModalAnswerer answer;
  Find<QPushButton>(w, "Font_Updata")->click();
  EXPECT_EQ(answer.texts, std::vector<std::string>{"Undata Finish !!"});
  const Bytes image = ReadBytes(root.Resolve(kBuildCopyPath));
  const Bytes captured = lpt1.Captured();
  ASSERT_EQ(captured.size(), 12 + image.size() + 2);
  EXPECT_TRUE(std::equal(image.rbegin(), image.rend(), captured.begin() + 12));
  EXPECT_EQ(lpt1.State().fontImage, image);
  EXPECT_TRUE(printer.Captured().empty());
}

TEST_F(FontPages, RepeatedPositionsSetTheErrorFlagAndSendNothing) {
  const QWidget& w = *window;
  Find<QLineEdit>(w, "Pos_CP(2)")->setText("1");
  const Bytes before = ReadBytes(root.Resolve(kCodePageTablePath));
  ModalAnswerer answer;
  Find<QPushButton>(w, "Font_Updata")->click();
  EXPECT_EQ(answer.texts, std::vector<std::string>{"Error !! 2nd & 3rd Position is repeated !!"});
  EXPECT_EQ(window->CodePageErrorFlag(), 1);
  EXPECT_TRUE(printer.Captured().empty());
  EXPECT_EQ(ReadBytes(root.Resolve(kCodePageTablePath)), before);
  EXPECT_FALSE(Shown(Find(w, "Font_Label")));
}

TEST_F(FontPages, PrinterThatNeverComesBackLeavesTheLabelAndTheStoredTable) {
  const QWidget& w = *window;
  tovek::vprinter::PrinterFaults faults;
  faults.programmingNeverEnds = true;
  printer.SetFaults(faults);
  Find<QLineEdit>(w, "Pos_CP(5)")->setText("16");
  const Bytes before = ReadBytes(root.Resolve(kCodePageTablePath));
  ModalAnswerer answer;
  Find<QPushButton>(w, "Font_Updata")->click();
  EXPECT_TRUE(answer.texts.empty());
  EXPECT_EQ(Find<QLabel>(w, "Font_Label")->text().toStdString(), kFontFailureText);
  EXPECT_TRUE(Shown(Find(w, "Font_Label")));
  EXPECT_TRUE(Shown(Find(w, "Font_ProgressBar")));
  EXPECT_EQ(ReadBytes(root.Resolve(kCodePageTablePath)), before);
}

TEST_F(FontPages, CompoundFontFromTheWindow) {
  const QWidget& w = *window;
  Find<QTabWidget>(w, "SSTab3")->setCurrentIndex(1);
  const std::string file = Folder() + "/ex_JISx0208.code";
  {
    ModalAnswerer answer({file}, {QMessageBox::Ok});
    Find<QPushButton>(w, "open_com")->click();
    EXPECT_EQ(answer.filters, std::vector<std::string>{"Compound Files (*.code)"});
    EXPECT_EQ(answer.texts, std::vector<std::string>{"Are you sure to Load ?"});
  }
  EXPECT_TRUE(Shown(Find(w, "com_Text")));
  EXPECT_EQ(Find<QPlainTextEdit>(w, "com_Text")->toPlainText().toStdString(), file);
  ModalAnswerer answer;
  Find<QPushButton>(w, "com_download")->click();
  EXPECT_EQ(answer.texts, std::vector<std::string>{"Undata Finish !!!!"});
  const Bytes font = ReadBytes(file);
  const Bytes sent = CompoundBlocks(font, font.size());
  ASSERT_TRUE(printer.WaitForBytes(4 + sent.size()));
  EXPECT_EQ(printer.State().compoundFont, font);
  EXPECT_EQ(ReadBytes(root.Resolve(kMirrorFilePath)), sent);
  EXPECT_EQ(Find<QProgressBar>(w, "com_ProgressBar")->value(), 100);
  EXPECT_FALSE(Shown(Find(w, "com_Label")));
  EXPECT_FALSE(Shown(Find(w, "com_ProgressBar")));
}

TEST_F(FontPages, FirmwareUpdateFromTheWindowWithItsFileChoice) {
  const QWidget& w = *window;
  Find<QTabWidget>(w, "SSTab1")->setCurrentIndex(4);
  const std::string firm = dir.Path().string() + "/new.firm";
  Bytes image(escpos::kFirmwareImageSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ (i >> 8));
  WriteBytes(firm, image);
  {
    ModalAnswerer answer;
    Find<QPushButton>(w, "Firm_Updata")->click();
    EXPECT_EQ(answer.texts, std::vector<std::string>{"No file be selected !"});
  }
  {
    // Cancel keeps the choice but does not show it.
    ModalAnswerer answer({firm}, {QMessageBox::Cancel});
    Find<QPushButton>(w, "OpenFirm")->click();
    EXPECT_EQ(answer.filters, std::vector<std::string>{"Firmware Files (*.firm)"});
    EXPECT_FALSE(Shown(Find(w, "Firm_Text")));
  }
  // A code page choice on the font page leaves the firmware path alone.
  Find<QTabWidget>(w, "SSTab1")->setCurrentIndex(3);
  {
    ModalAnswerer answer({Folder() + "/PC858.CP"}, {QMessageBox::Ok});
    Find<QPushButton>(w, "Change_Cp(1)")->click();
  }
  Find<QTabWidget>(w, "SSTab1")->setCurrentIndex(4);
  Find<QCheckBox>(w, "ISP_ERROR")->setChecked(false);
  ProgramOnceReceived(Find<QLabel>(w, "Firm_Label"), 12 + image.size());
  ModalAnswerer answer;
  Find<QPushButton>(w, "Firm_Updata")->click();
  EXPECT_EQ(answer.texts, std::vector<std::string>{"Undata Finish !!"});
  ASSERT_TRUE(printer.WaitForBytes(12 + image.size() + 5));
  EXPECT_EQ(printer.State().firmwareImage, image);
  EXPECT_FALSE(Shown(Find(w, "Firm_Label")));
}

TEST_F(FontPages, HiddenMaintenanceButtonsStillWork) {
  const QWidget& w = *window;
  const std::string source = dir.Path().string() + "/src.firm";
  WriteBytes(source, Bytes(escpos::kFirmwareImageSize, 0x11));
  {
    ModalAnswerer answer({source}, {QMessageBox::Ok});
    Find<QPushButton>(w, "Command3")->click();
    EXPECT_EQ(answer.filters, std::vector<std::string>{"source code Files (*.firm)"});
  }
  EXPECT_EQ(Find<QLineEdit>(w, "source_Text")->text().toStdString(), "src.firm");
  {
    ModalAnswerer answer;
    Find<QPushButton>(w, "Command2")->click();
    EXPECT_TRUE(answer.texts.empty());
  }
  EXPECT_EQ(ReadBytes(root.Resolve(kProgrammerImagePath)).size(), 0x40000u);
  // Command4: one box per differing byte.
  Bytes one(64, 1), two = one;
  two[26] = 2, two[0x2F] = 3;
  WriteBytes(root.Resolve(kCompareFile1Path), one);
  WriteBytes(root.Resolve(kCompareFile2Path), two);
  ModalAnswerer answer;
  Find<QPushButton>(w, "Command4")->click();
  EXPECT_EQ(answer.texts, (std::vector<std::string>{"1A", "2F"}));
}

}  // namespace
}  // namespace kestrova::test
