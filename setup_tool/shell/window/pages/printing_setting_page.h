// Page 0 of SSTab1, "Printing Setting": the settings record on its controls,
// its load whenever the page is shown and the button "Download Setting To
// Printer".
#pragma once

#include "setup_tool/settings/settings_record.h"
#include "setup_tool/shell/window/pages/page_context.h"

class QComboBox;
class QGroupBox;
class QRadioButton;

namespace kestrova {

class PrintingSettingPage : public WindowPage {
 public:
  explicit PrintingSettingPage(PageContext& context, QWidget* parent = nullptr);

  // Start-up: fills the page's lists (NewBaud at its start item).
  void FillLists();
  // Loads user_setting and shows it; the stored link speed goes to Sbaud.
  void PageShown() override;
  // The frame "Serial Port Function" is shown on the serial link only.
  void ShowSerialPortFunction(bool shown);

 private:
  void ModeClick();
  void DownloadClick();
  // The values the controls show now.
  SettingsPage Values() const;

  // Held for the whole run, replaced from user_setting whenever the page is shown.
  SettingsRecord record_;
  // False while user_setting could not be read at the last load.
  bool recordLoaded_ = false;

  QComboBox* EEPROM_Mode = nullptr;
  QComboBox* NewBaud = nullptr;
  QComboBox* EPPROM_Compound = nullptr;
  QComboBox* EEPROM_RSBuf = nullptr;
  QComboBox* EEPROM_Density = nullptr;
  QComboBox* EEPROM_CD = nullptr;
  QRadioButton* EEPROM_Door_ON = nullptr;
  QRadioButton* EEPROM_Door_OFF = nullptr;
  QRadioButton* EEPROM_PaperEnd_ON = nullptr;
  QRadioButton* EEPROM_PaperEnd_OFF = nullptr;
  QRadioButton* EEPROM_NearEnd_ON = nullptr;
  QRadioButton* EEPROM_NearEnd_OFF = nullptr;
  QRadioButton* EEPROM_Cutter_ON = nullptr;
  QRadioButton* EEPROM_Cutter_OFF = nullptr;
  QGroupBox* serialPortFunction_ = nullptr;
};

}  // namespace kestrova
