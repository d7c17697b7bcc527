#include "setup_tool/shell/window/pages/printing_setting_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

PrintingSettingPage::PrintingSettingPage(PageContext& context, QWidget* parent) : WindowPage(context, parent) {
  auto* grid = new QGridLayout(this);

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

  // The Click reaction follows the person's choice, also of the item already
  // shown; the loader runs it itself after setting the index.
  connect(EEPROM_Mode, &QComboBox::activated, this, [this](int) { ModeClick(); });
  connect(download, &QPushButton::clicked, this, [this] { DownloadClick(); });
}

void PrintingSettingPage::FillLists() {
  FillList(EEPROM_Mode, kModeItems);
  FillList(NewBaud, kNewBaudItems);
  NewBaud->setCurrentIndex(kNewBaudStartIndex);
  FillList(EPPROM_Compound, kCompoundItems);
  FillList(EEPROM_RSBuf, kRSBufItems);
  FillList(EEPROM_Density, kDensityItems);
  FillList(EEPROM_CD, kCDItems);
}

void PrintingSettingPage::ShowSerialPortFunction(bool shown) { serialPortFunction_->setVisible(shown); }

void PrintingSettingPage::ModeClick() {
  QRadioButton* nearEnd = NearEndOnForMode(EEPROM_Mode->currentIndex()) ? EEPROM_NearEnd_ON : EEPROM_NearEnd_OFF;
  nearEnd->setChecked(true);
}

void PrintingSettingPage::PageShown() {
  LoadedSettings loaded;
  WindowJobUi ui(this);
  recordLoaded_ = LoadSettings(context_.Root(), record_, ui, &loaded).Ok();
  // A record that cannot be read has been named in a message; the page keeps
  // what it shows and nothing of the file reaches the link or the printer.
  if (!recordLoaded_) return;
  if (loaded.link.parallel) {
    context_.Link().SelectParallel();
  } else {
    context_.Link().SelectSerial();
    context_.Link().SelectSbaud(loaded.link.sbaudIndex);
  }
  const SettingsPage& page = loaded.page;
  // Setting the mode raises its Click reaction; the stored near-end value
  // then replaces what the reaction chose.
  SetListIndex(EEPROM_Mode, page.EEPROM_Mode);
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

SettingsPage PrintingSettingPage::Values() const {
  SettingsPage page;
  page.EEPROM_Mode = EEPROM_Mode->currentIndex();
  page.EPPROM_Compound = EPPROM_Compound->currentIndex();
  page.EEPROM_Door_ON = EEPROM_Door_ON->isChecked();
  page.EEPROM_PaperEnd_ON = EEPROM_PaperEnd_ON->isChecked();
  page.EEPROM_NearEnd_ON = EEPROM_NearEnd_ON->isChecked();
  page.EEPROM_Cutter_ON = EEPROM_Cutter_ON->isChecked();
  page.EEPROM_CD = EEPROM_CD->currentIndex();
  page.EEPROM_Density = EEPROM_Density->currentIndex();
  page.EEPROM_RSBuf = EEPROM_RSBuf->currentIndex();
  return page;
}

void PrintingSettingPage::DownloadClick() {
  // Bytes 0 and 12 and the upper bits of 13 go out as stored: without the
  // stored record there is nothing to download.
  if (!recordLoaded_) {
    WindowJobUi ui(this);
    std::string error;
    if (!ReadUserSetting(context_.Root(), record_, &error)) {
      ui.Show(error);
      return;
    }
    recordLoaded_ = true;
  }
  const SettingsPage values = Values();
  const int newBaud = NewBaud->currentIndex();
  const JobResult result = context_.Run(this, nullptr, nullptr, [&](PrinterLink& link) {
    return DownloadSettings(link, context_.Root(), record_, values, newBaud);
  });
  // The next job talks at the speed just downloaded.
  if (result.Ok()) context_.Link().SelectSbaud(newBaud);
}

}  // namespace kestrova
