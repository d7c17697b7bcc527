#include "setup_tool/shell/window/form1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSignalBlocker>

#include <array>
#include <memory>
#include <utility>

#include "setup_tool/settings/settings_record.h"
#include "setup_tool/settings/test_pages.h"
#include "setup_tool/shell/job_ui.h"
#include "setup_tool/shell/link_selection.h"
#include "setup_tool/shell/mscomm.h"
#include "setup_tool/shell/printer_link.h"

namespace {

// Frames, labels and buttons use Arial bold; Qt falls back to a near font
// silently where Arial is not installed.
QFont ControlFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9.0);
  font.setBold(true);
  return font;
}

QFont WindowFont() {
  QFont font(QStringLiteral("Bookman Old Style"));
  font.setPointSizeF(9.75);
  font.setBold(true);
  return font;
}

template <class W>
W* Named(W* widget, const char* name) {
  if (name) widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

QLabel* MakeLabel(const QString& text, const char* name = nullptr) {
  auto* label = Named(new QLabel(text), name);
  label->setFont(ControlFont());
  return label;
}

QPushButton* MakeButton(const char* name, const QString& text) {
  auto* button = Named(new QPushButton(text), name);
  button->setFont(ControlFont());
  return button;
}

QGroupBox* MakeFrame(const QString& title, const char* name = nullptr) {
  auto* frame = Named(new QGroupBox(title), name);
  frame->setFont(ControlFont());
  return frame;
}

QComboBox* MakeList(const char* name, const QStringList& items) {
  auto* list = Named(new QComboBox, name);
  list->addItems(items);
  return list;
}

QProgressBar* MakeProgressBar(const char* name) {
  auto* bar = Named(new QProgressBar, name);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->hide();
  return bar;
}

QLabel* MakeImageBox(const char* name, int side) {
  auto* image = Named(new QLabel, name);
  image->setFrameShape(QFrame::Box);
  image->setFixedSize(side, side);
  image->setScaledContents(true);
  return image;
}

// An ON/OFF pair in a borderless frame of its own, so that each pair is
// exclusive on its own.
QFrame* MakePair(const char* onName, const char* offName, QRadioButton** on, QRadioButton** off) {
  auto* frame = new QFrame;
  frame->setFrameShape(QFrame::NoFrame);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  *on = Named(new QRadioButton(QStringLiteral("ON")), onName);
  *off = Named(new QRadioButton(QStringLiteral("OFF")), offName);
  (*on)->setFont(ControlFont());
  (*off)->setFont(ControlFont());
  row->addWidget(*on);
  row->addWidget(*off);
  return frame;
}

// The person interface of one job run from the window: real modal message
// boxes, and the job's own status label and progress bar where it has them.
class WindowJobUi : public kestrova::JobUi {
 public:
  WindowJobUi(QWidget* owner, QLabel* status = nullptr, QProgressBar* bar = nullptr)
      : owner_(owner), status_(status), bar_(bar) {}

  tovek::MessageResult Message(const std::string& text, const std::string& title,
                               tovek::MessageButtons buttons) override {
    QMessageBox box(owner_);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    box.setIcon(QMessageBox::NoIcon);
    switch (buttons) {
      case tovek::MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case tovek::MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
      case tovek::MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
      case tovek::MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
      case tovek::MessageButtons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
      case tovek::MessageButtons::AbortRetryIgnore:
        box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Ok: return tovek::MessageResult::Ok;
      case QMessageBox::Yes: return tovek::MessageResult::Yes;
      case QMessageBox::No: return tovek::MessageResult::No;
      case QMessageBox::Retry: return tovek::MessageResult::Retry;
      case QMessageBox::Abort: return tovek::MessageResult::Abort;
      case QMessageBox::Ignore: return tovek::MessageResult::Ignore;
      default: return tovek::MessageResult::Cancel;  // Cancel, or the box closed
    }
  }

  void ProcessEvents() override { QCoreApplication::processEvents(); }

  void SetStatusText(const std::string& text) override {
    if (status_) status_->setText(QString::fromStdString(text));
  }
  void SetStatusVisible(bool visible) override {
    if (status_) status_->setVisible(visible);
  }
  void SetProgress(int value) override {
    if (bar_) bar_->setValue(value);
  }
  void SetProgressVisible(bool visible) override {
    if (bar_) bar_->setVisible(visible);
  }

 private:
  QWidget* owner_;
  QLabel* status_;
  QProgressBar* bar_;
};

}  // namespace

// What the window keeps for its jobs: the serial comm control and the
// settings record, held for the whole run.
struct Form1::Jobs {
  kestrova::MSComm comm;
  kestrova::SettingsRecord record;
};

Form1::Form1(tovek::DataRoot root, QWidget* parent)
    : QMainWindow(parent), root_(std::move(root)), jobs_(new Jobs) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kestrova v07"));
  setFont(WindowFont());
  resize(670, 543);

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  setCentralWidget(central);
  BuildInterfaceFrame(central);

  SSTab1 = Named(new QTabWidget, "SSTab1");
  SSTab1->setFont(ControlFont());
  SSTab1->addTab(BuildSettingsPage(), QStringLiteral("Printing Setting"));
  SSTab1->addTab(BuildTestPrintPage(), QStringLiteral("Test Print"));
  SSTab1->addTab(BuildLogoPage(), QStringLiteral("Logo Setting"));
  SSTab1->addTab(BuildFontPage(), QStringLiteral("Font Setting"));
  SSTab1->addTab(BuildFirmwarePage(), QStringLiteral("Firmware Update"));
  SSTab1->setCurrentIndex(0);
  column->addWidget(SSTab1, 1);

  StartUp();
  connect(SSTab1, &QTabWidget::currentChanged, this, [this](int page) { PageDispatch(page); });
  connect(SSTab3, &QTabWidget::currentChanged, this, [this](int) { RunCodePageRefresh(); });
}

Form1::~Form1() { delete jobs_; }

void Form1::BuildInterfaceFrame(QWidget* central) {
  auto* frame = MakeFrame(QStringLiteral("Interface Setting"));
  auto* row = new QHBoxLayout(frame);
  PortSelect_Serial = Named(new QRadioButton(QStringLiteral("Serial")), "PortSelect_Serial");
  PortSelect_Serial->setFont(ControlFont());
  PortSelect_Serial->setChecked(true);
  SPort = Named(new QComboBox, "SPort");
  Sbaud = Named(new QComboBox, "Sbaud");
  Sbaud->setEditable(true);
  Sbaud->setInsertPolicy(QComboBox::NoInsert);
  // The parallel link: a second option and its LPT list (index 0 = LPT1).
  PortSelect_Parallel = Named(new QRadioButton(QStringLiteral("Parallel")), "PortSelect_Parallel");
  PortSelect_Parallel->setFont(ControlFont());
  LPT_Port = MakeList("LPT_Port", {QStringLiteral("LPT1"), QStringLiteral("LPT2")});
  LPT_Port->hide();
  row->addWidget(PortSelect_Serial);
  row->addWidget(SPort);
  row->addWidget(Sbaud);
  row->addSpacing(16);
  row->addWidget(PortSelect_Parallel);
  row->addWidget(LPT_Port);
  row->addStretch(1);
  static_cast<QVBoxLayout*>(central->layout())->addWidget(frame);

  connect(PortSelect_Serial, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ShowSerialControls();
  });
  connect(PortSelect_Parallel, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ShowParallelControls();
  });
}

QWidget* Form1::BuildSettingsPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);

  auto* modeFrame = MakeFrame(QStringLiteral("Printer Mode"));
  EEPROM_Mode = Named(new QComboBox, "EEPROM_Mode");
  (new QVBoxLayout(modeFrame))->addWidget(EEPROM_Mode);

  auto* compoundFrame = MakeFrame(QStringLiteral("Compound Word"));
  EPPROM_Compound = Named(new QComboBox, "EPPROM_Compound");
  (new QVBoxLayout(compoundFrame))->addWidget(EPPROM_Compound);

  auto* sensorFrame = MakeFrame(QStringLiteral("Sensor Switch"));
  auto* sensors = new QGridLayout(sensorFrame);
  sensors->addWidget(MakeLabel(QStringLiteral("Door Sensor :")), 0, 0);
  sensors->addWidget(MakePair("EEPROM_Door_ON", "EEPROM_Door_OFF", &EEPROM_Door_ON, &EEPROM_Door_OFF), 0, 1);
  sensors->addWidget(MakeLabel(QStringLiteral("Paper End : ")), 1, 0);
  sensors->addWidget(MakePair("EEPROM_PaperEnd_ON", "EEPROM_PaperEnd_OFF", &EEPROM_PaperEnd_ON,
                              &EEPROM_PaperEnd_OFF), 1, 1);
  sensors->addWidget(MakeLabel(QStringLiteral("Paper Near-End :")), 2, 0);
  sensors->addWidget(MakePair("EEPROM_NearEnd_ON", "EEPROM_NearEnd_OFF", &EEPROM_NearEnd_ON,
                              &EEPROM_NearEnd_OFF), 2, 1);

  auto* hardwareFrame = MakeFrame(QStringLiteral("Hardware Setting"));
  auto* hardware = new QGridLayout(hardwareFrame);
  EEPROM_CD = Named(new QComboBox, "EEPROM_CD");
  EEPROM_Density = Named(new QComboBox, "EEPROM_Density");
  hardware->addWidget(MakeLabel(QStringLiteral("Cutter Function :")), 0, 0);
  hardware->addWidget(MakePair("EEPROM_Cutter_ON", "EEPROM_Cutter_OFF", &EEPROM_Cutter_ON,
                               &EEPROM_Cutter_OFF), 0, 1);
  hardware->addWidget(MakeLabel(QStringLiteral("Cut Distance : ")), 1, 0);
  hardware->addWidget(EEPROM_CD, 1, 1);
  hardware->addWidget(MakeLabel(QStringLiteral("Printer Density :")), 2, 0);
  hardware->addWidget(EEPROM_Density, 2, 1);

  serialPortFunction_ = MakeFrame(QStringLiteral("Serial Port Function"));
  auto* serial = new QGridLayout(serialPortFunction_);
  NewBaud = Named(new QComboBox, "NewBaud");
  EEPROM_RSBuf = Named(new QComboBox, "EEPROM_RSBuf");
  serial->addWidget(MakeLabel(QStringLiteral("New Baud Rate :")), 0, 0);
  serial->addWidget(NewBaud, 0, 1);
  serial->addWidget(MakeLabel(QStringLiteral("Graphic Buffer :")), 1, 0);
  serial->addWidget(EEPROM_RSBuf, 1, 1);

  auto* download = MakeButton("Command1", QStringLiteral("Download Setting To Printer"));

  grid->addWidget(modeFrame, 0, 0);
  grid->addWidget(compoundFrame, 0, 1);
  grid->addWidget(sensorFrame, 1, 0);
  grid->addWidget(hardwareFrame, 1, 1);
  grid->addWidget(serialPortFunction_, 2, 0);
  grid->addWidget(download, 2, 1);

  connect(EEPROM_Mode, &QComboBox::currentIndexChanged, this, [this](int) { ModeClick(); });
  connect(download, &QPushButton::clicked, this, [this] { DownloadSettingsClick(); });
  return page;
}

QWidget* Form1::BuildTestPrintPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  int slot = 0;
  auto place = [&](QWidget* w) {
    grid->addWidget(w, slot / 2, slot % 2);
    ++slot;
  };
  for (const kestrova::TestPageButton& b : kestrova::kTestPageButtons) {
    auto* button = MakeButton(nullptr, QString::fromUtf8(b.caption.data(), qsizetype(b.caption.size())));
    button->setObjectName(QString::fromUtf8(b.control.data(), qsizetype(b.control.size())));
    const std::string file(b.file);
    connect(button, &QPushButton::clicked, this, [this, file] { TestPageFileClick(file); });
    if (!b.shown) {
      button->setParent(page);
      button->hide();
      continue;
    }
    place(button);
    if (b.control == "test_barcode") {  // "Test Page" follows the barcode button
      auto* testPage = MakeButton(nullptr, QString::fromUtf8(kestrova::kSelfTestCaption.data(),
                                                             qsizetype(kestrova::kSelfTestCaption.size())));
      testPage->setObjectName(QString::fromUtf8(kestrova::kSelfTestControl.data(),
                                                qsizetype(kestrova::kSelfTestControl.size())));
      connect(testPage, &QPushButton::clicked, this, [this] { TestPageCommandClick(); });
      place(testPage);
    }
  }
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

QWidget* Form1::BuildLogoPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);

  auto* list = Named(new QTreeWidget, "ListView1");
  list->setRootIsDecorated(false);
  list->setColumnCount(0);
  list->header()->setVisible(true);
  list->setMinimumWidth(200);

  auto* counters = MakeFrame(QStringLiteral("Caption"), "Frame10");
  auto* counterGrid = new QGridLayout(counters);
  counterGrid->addWidget(MakeLabel(QStringLiteral("Logo Files :"), "Label1"), 0, 0);
  counterGrid->addWidget(MakeLabel(QStringLiteral("0/255"), "Label3"), 0, 1);
  counterGrid->addWidget(MakeLabel(QStringLiteral("Logo Total Size: "), "Label2"), 1, 0);
  counterGrid->addWidget(MakeLabel(QStringLiteral("0/128K"), "Label4"), 1, 1);

  auto* SSTab2 = Named(new QTabWidget, "SSTab2");
  auto* preview = new QWidget;
  auto* previewGrid = new QGridLayout(preview);
  auto* sizeFrame = MakeFrame(QStringLiteral("Logo Size"), "Frame11");
  auto* sizeGrid = new QGridLayout(sizeFrame);
  sizeGrid->addWidget(MakeLabel(QStringLiteral(" Width :"), "Label5"), 0, 0);
  sizeGrid->addWidget(MakeLabel(QString(), "Label7"), 0, 1);
  sizeGrid->addWidget(MakeLabel(QStringLiteral(" Height :"), "Label6"), 1, 0);
  sizeGrid->addWidget(MakeLabel(QString(), "Label8"), 1, 1);
  // The large preview beside the size frame and the small preview, so that the
  // page fits the window's height whatever the fonts' metrics.
  previewGrid->addWidget(MakeImageBox("Image1", 281), 0, 0, 3, 1);  // 4215 twips square
  previewGrid->addWidget(sizeFrame, 0, 1);
  previewGrid->addWidget(MakeImageBox("Image2", 48), 1, 1);
  previewGrid->setRowStretch(2, 1);

  auto* transfer = new QWidget;
  auto* transferColumn = new QVBoxLayout(transfer);
  auto* downloadFrame = MakeFrame(QStringLiteral("Download"), "Frame12");
  auto* downloadColumn = new QVBoxLayout(downloadFrame);
  downloadColumn->addWidget(MakeButton("Download_Logo", QStringLiteral("Download  Logo  to  Printer")));
  downloadColumn->addWidget(MakeProgressBar("LogoProgressBar1"));
  auto* printFrame = MakeFrame(QStringLiteral("Logo Print out"), "Frame13");
  auto* printGrid = new QGridLayout(printFrame);
  auto* all = Named(new QRadioButton(QStringLiteral("All")), "logo_all");
  all->setChecked(true);
  printGrid->addWidget(all, 0, 0);
  printGrid->addWidget(Named(new QRadioButton(QStringLiteral("Select :")), "logo_select"), 1, 0);
  printGrid->addWidget(Named(new QLineEdit, "logo_text"), 1, 1);
  printGrid->addWidget(MakeButton("Print_Logo", QStringLiteral("Print")), 2, 0, 1, 2);
  transferColumn->addWidget(downloadFrame);
  transferColumn->addWidget(printFrame);
  transferColumn->addStretch(1);

  SSTab2->addTab(preview, QStringLiteral("Logo  Preview"));
  SSTab2->addTab(transfer, QStringLiteral(" Donwload / Print"));
  SSTab2->setCurrentIndex(1);  // the page saved with the window

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(MakeButton("Logo_Add", QStringLiteral("Add")));
  buttons->addWidget(MakeButton("Logo_Clear", QStringLiteral("Clear")));
  grid->addWidget(list, 0, 0);
  grid->addLayout(buttons, 1, 0);
  grid->addWidget(counters, 2, 0);
  grid->addWidget(SSTab2, 0, 1, 3, 1);
  grid->setColumnStretch(0, 1);
  return page;
}

QWidget* Form1::BuildFontPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  SSTab3 = Named(new QTabWidget, "SSTab3");

  // "Code Page Table": the six-row table, the font download and the hidden
  // maintenance controls.
  auto* table = new QWidget;
  auto* tableColumn = new QVBoxLayout(table);
  tableColumn->addWidget(MakeLabel(
      QStringLiteral("Please refer to ESC/POS commnand :  <ESC> < t > < n > ; n = 0 ~ 255."), "Label25"));
  tableColumn->addWidget(MakeLabel(QStringLiteral("The \"Pos.\" is modified by Decimal System."), "Label24"));
  tableColumn->addWidget(MakeLabel(QStringLiteral("1st position Should be 0 for default setting."), "Label26"));
  auto* rows = new QGridLayout;
  rows->addWidget(MakeLabel(QStringLiteral("No."), "Label16"), 0, 0);
  rows->addWidget(MakeLabel(QStringLiteral("Pos."), "Label18"), 0, 1);
  rows->addWidget(MakeLabel(QStringLiteral("Code Page Table"), "Label17"), 0, 2);
  rows->setColumnStretch(2, 1);
  static const char* const kRowCaptions[] = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
  static const char* const kRowNames[] = {"PC437", "katakana", "PC850", "PC860", "PC863", "PC865"};
  for (int i = 0; i < 6; ++i) {
    const QString index = QStringLiteral("(%1)").arg(i);
    auto* label = MakeLabel(QString::fromUtf8(kRowCaptions[i]));
    label->setObjectName(QStringLiteral("CP_Label") + index);
    auto* pos = new QLineEdit(QString::number(i));
    pos->setObjectName(QStringLiteral("Pos_CP") + index);
    pos->setMaximumWidth(60);
    if (i == 0) {
      pos->setEnabled(false);
      pos->setMaxLength(3);
    }
    auto* name = new QLineEdit(QString::fromUtf8(kRowNames[i]));
    name->setObjectName(QStringLiteral("Text_CP") + index);
    name->setEnabled(false);
    name->setMaxLength(30);
    auto* change = MakeButton(nullptr, QStringLiteral("Change Table %1").arg(i));
    change->setObjectName(QStringLiteral("Change_Cp") + index);
    rows->addWidget(label, i + 1, 0);
    rows->addWidget(pos, i + 1, 1);
    rows->addWidget(name, i + 1, 2);
    rows->addWidget(change, i + 1, 3);
  }
  tableColumn->addLayout(rows);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(MakeButton("Font_Updata", QStringLiteral("Download to Printer")));
  auto* fontLabel = MakeLabel(QString(), "Font_Label");
  fontLabel->hide();
  fontRow->addWidget(fontLabel);
  fontRow->addWidget(MakeProgressBar("Font_ProgressBar"), 1);
  tableColumn->addLayout(fontRow);
  auto* nameFrame = MakeFrame(QStringLiteral("Modify Name :"), "Frame17");
  auto* nameRow = new QHBoxLayout(nameFrame);
  auto* modelName = Named(new QLineEdit, "model_name");
  modelName->setMaxLength(15);
  nameRow->addWidget(modelName);
  nameRow->addWidget(MakeLabel(QStringLiteral("Maximum = 15 Character."), "Label22"));
  nameFrame->hide();
  tableColumn->addWidget(nameFrame);
  auto* maintenance = new QHBoxLayout;
  auto* command3 = MakeButton("Command3", QStringLiteral("open source"));
  auto* command2 = MakeButton("Command2", QString::fromUtf8("製作燒錄檔"));
  auto* sourceText = Named(new QLineEdit, "source_Text");
  auto* label21 = MakeLabel(QStringLiteral("output.a79"), "Label21");
  for (QWidget* hidden : {static_cast<QWidget*>(command3), static_cast<QWidget*>(command2),
                          static_cast<QWidget*>(sourceText), static_cast<QWidget*>(label21)}) {
    hidden->hide();
    maintenance->addWidget(hidden);
  }
  tableColumn->addLayout(maintenance);
  tableColumn->addStretch(1);

  // "Compound Word": the double-byte font download.
  auto* compound = new QWidget;
  auto* compoundColumn = new QVBoxLayout(compound);
  compoundColumn->addWidget(MakeLabel(QStringLiteral("Please refer to ESC/POS commnand : <FS> < ! >"), "Label19"));
  compoundColumn->addWidget(MakeLabel(
      QStringLiteral("The \"Compound Word\" is only for GB2312,Big5,JISx0208,Korean."), "Label20"));
  compoundColumn->addWidget(MakeButton("open_com", QStringLiteral("Open Compound File")));
  auto* comText = Named(new QPlainTextEdit, "com_Text");
  comText->setEnabled(false);
  comText->hide();
  compoundColumn->addWidget(comText);
  compoundColumn->addWidget(MakeButton("com_download", QStringLiteral("Download To Printer")));
  auto* comLabel = MakeLabel(QString(), "com_Label");
  comLabel->hide();
  compoundColumn->addWidget(comLabel);
  compoundColumn->addWidget(MakeProgressBar("com_ProgressBar"));
  compoundColumn->addStretch(1);

  SSTab3->addTab(table, QStringLiteral("Code Page Table"));
  SSTab3->addTab(compound, QStringLiteral("Compound Word"));
  SSTab3->setCurrentIndex(1);  // the page saved with the window
  column->addWidget(SSTab3);
  return page;
}

QWidget* Form1::BuildFirmwarePage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* frame = MakeFrame(QStringLiteral("Firmware Update"));
  auto* inner = new QVBoxLayout(frame);
  inner->addWidget(MakeButton("OpenFirm", QStringLiteral("Open Firmware File")));
  auto* firmText = Named(new QPlainTextEdit, "Firm_Text");
  firmText->hide();
  inner->addWidget(firmText);
  auto* ignore = Named(new QCheckBox(QStringLiteral("Ignore printer's malfunction")), "ISP_ERROR");
  ignore->setFont(ControlFont());
  inner->addWidget(ignore);
  inner->addWidget(MakeButton("Firm_Updata", QStringLiteral("Update")));
  auto* firmLabel = MakeLabel(QString(), "Firm_Label");
  firmLabel->hide();
  inner->addWidget(firmLabel);
  inner->addWidget(MakeProgressBar("Firm_ProgressBar"));
  column->addWidget(frame);
  auto* command4 = MakeButton("Command4", QStringLiteral("Command4"));
  command4->hide();
  column->addWidget(command4);
  column->addStretch(1);
  return page;
}

template <size_t N>
static void FillList(QComboBox* list, const std::array<const char*, N>& items) {
  for (const char* item : items) list->addItem(QString::fromUtf8(item));
}

void Form1::StartUp() {
  FillList(SPort, kestrova::kSPortItems);
  SPort->setCurrentIndex(kestrova::kSPortStartIndex);
  FillList(Sbaud, kestrova::kSbaudItems);
  Sbaud->setCurrentIndex(kestrova::kSbaudStartIndex);

  FillList(EEPROM_Mode, kestrova::kModeItems);
  FillList(NewBaud, kestrova::kNewBaudItems);
  NewBaud->setCurrentIndex(kestrova::kNewBaudStartIndex);
  FillList(EPPROM_Compound, kestrova::kCompoundItems);
  FillList(EEPROM_RSBuf, kestrova::kRSBufItems);
  FillList(EEPROM_Density, kestrova::kDensityItems);
  FillList(EEPROM_CD, kestrova::kCDItems);

  PageDispatch(SSTab1->currentIndex());
  PortSelect_Serial->setChecked(true);

  logoCount_ = 0;
  logoTotal_ = 0;
  LoadLogoList();
  codePageError_ = 0;
}

void Form1::PageDispatch(int page) {
  if (page == 0) LoadSettingsPage();
  if (page == 3) RunCodePageRefresh();
}

void Form1::RunCodePageRefresh() {
  if (codePageRefresh_) codePageRefresh_();
}

// The logo library list is loaded here once the logo page has its job.
void Form1::LoadLogoList() {}

void Form1::ShowSerialControls() {
  SPort->show();
  Sbaud->show();
  serialPortFunction_->show();
  LPT_Port->hide();
}

void Form1::ShowParallelControls() {
  SPort->hide();
  Sbaud->hide();
  serialPortFunction_->hide();
  LPT_Port->show();
}

void Form1::ModeClick() {
  QRadioButton* nearEnd = kestrova::NearEndOnForMode(EEPROM_Mode->currentIndex()) ? EEPROM_NearEnd_ON
                                                                                   : EEPROM_NearEnd_OFF;
  nearEnd->setChecked(true);
}

static void SetPair(QRadioButton* on, QRadioButton* off, bool isOn) { (isOn ? on : off)->setChecked(true); }

static void SetListIndex(QComboBox* list, int index) {
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
}

void Form1::LoadSettingsPage() {
  const kestrova::LoadedSettings loaded = kestrova::LoadSettings(root_, jobs_->record);
  if (loaded.link.parallel) {
    PortSelect_Parallel->setChecked(true);
  } else {
    PortSelect_Serial->setChecked(true);
    SetListIndex(Sbaud, loaded.link.sbaudIndex);
  }
  const kestrova::SettingsPage& page = loaded.page;
  // Setting the mode raises its Click reaction, as a pick by the user does;
  // the stored near-end value then replaces what the reaction chose.
  {
    const QSignalBlocker quiet(EEPROM_Mode);
    SetListIndex(EEPROM_Mode, page.EEPROM_Mode);
  }
  ModeClick();
  SetPair(EEPROM_Cutter_ON, EEPROM_Cutter_OFF, page.EEPROM_Cutter_ON);
  SetPair(EEPROM_PaperEnd_ON, EEPROM_PaperEnd_OFF, page.EEPROM_PaperEnd_ON);
  SetPair(EEPROM_NearEnd_ON, EEPROM_NearEnd_OFF, page.EEPROM_NearEnd_ON);
  SetListIndex(EPPROM_Compound, page.EPPROM_Compound);
  SetListIndex(EEPROM_RSBuf, page.EEPROM_RSBuf);
  SetPair(EEPROM_Door_ON, EEPROM_Door_OFF, page.EEPROM_Door_ON);
  SetListIndex(EEPROM_Density, page.EEPROM_Density);
  SetListIndex(EEPROM_CD, page.EEPROM_CD);
}

kestrova::LinkSelection Form1::Selection() const {
  kestrova::LinkSelection selection;
  selection.kind = PortSelect_Serial->isChecked() ? kestrova::LinkKind::Serial : kestrova::LinkKind::Parallel;
  selection.SPort = SPort->currentIndex();
  selection.Sbaud = Sbaud->currentText().toStdString();
  selection.lpt = LPT_Port->currentIndex();
  return selection;
}

void Form1::DownloadSettingsClick() {
  kestrova::SettingsPage page;
  page.EEPROM_Mode = EEPROM_Mode->currentIndex();
  page.EPPROM_Compound = EPPROM_Compound->currentIndex();
  page.EEPROM_Door_ON = EEPROM_Door_ON->isChecked();
  page.EEPROM_PaperEnd_ON = EEPROM_PaperEnd_ON->isChecked();
  page.EEPROM_NearEnd_ON = EEPROM_NearEnd_ON->isChecked();
  page.EEPROM_Cutter_ON = EEPROM_Cutter_ON->isChecked();
  page.EEPROM_CD = EEPROM_CD->currentIndex();
  page.EEPROM_Density = EEPROM_Density->currentIndex();
  page.EEPROM_RSBuf = EEPROM_RSBuf->currentIndex();

  WindowJobUi ui(this);
  kestrova::PrinterLink link(jobs_->comm, Selection(), ui);
  const kestrova::SettingsDownloadResult result =
      kestrova::DownloadSettings(link, root_, jobs_->record, page, NewBaud->currentIndex());
  if (result.outcome == kestrova::DownloadOutcome::Finished) SetListIndex(Sbaud, result.sbaudIndex);
}

void Form1::TestPageFileClick(const std::string& filePath) {
  WindowJobUi ui(this);
  kestrova::PrinterLink link(jobs_->comm, Selection(), ui);
  kestrova::SendTestPageFile(link, root_, filePath);
}

void Form1::TestPageCommandClick() {
  WindowJobUi ui(this);
  kestrova::PrinterLink link(jobs_->comm, Selection(), ui);
  kestrova::SendSelfTestPage(link);
}
