// Kestrova's main window: the link selection above a five-page tab control.
//
// The window only binds widgets to the jobs; every job reads the link
// selection when it starts and talks to the person through this window's
// implementation of the jobs' person interface.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dataroot/data_root.h"
#include "setup_tool/shell/link_selection.h"

class QComboBox;
class QGroupBox;
class QRadioButton;
class QTabWidget;
class QLabel;
class QProgressBar;
class QPushButton;

class Form1 : public QMainWindow {
 public:
  // The window's files live under root. Start-up runs at once (fills the
  // lists, dispatches page 0, loads the logo library).
  explicit Form1(tovek::DataRoot root, QWidget* parent = nullptr);
  ~Form1() override;

  const tovek::DataRoot& Root() const { return root_; }

  // Hook run when the "Font Setting" page is shown or its inner page
  // changes; the code page page fills it.
  void SetCodePageRefresh(std::function<void()> refresh) { codePageRefresh_ = std::move(refresh); }

  // The window's state shared with the page jobs.
  uint8_t LogoCount() const { return logoCount_; }
  int32_t LogoTotal() const { return logoTotal_; }
  uint8_t CodePageErrorFlag() const { return codePageError_; }

  // Page dispatch: run on every page change of SSTab1 and once at start-up.
  void PageDispatch(int page);

 private:
  void BuildInterfaceFrame(QWidget* central);
  QWidget* BuildSettingsPage();
  QWidget* BuildTestPrintPage();
  QWidget* BuildLogoPage();
  QWidget* BuildFontPage();
  QWidget* BuildFirmwarePage();
  void StartUp();
  void RunCodePageRefresh();
  void LoadLogoList();

  void ShowSerialControls();
  void ShowParallelControls();
  void ModeClick();
  void LoadSettingsPage();
  void DownloadSettingsClick();
  void TestPageFileClick(const std::string& filePath);
  // The link selection as the controls show it now.
  kestrova::LinkSelection Selection() const;
  void TestPageCommandClick();

  struct Jobs;  // the window's adapter to the jobs

  tovek::DataRoot root_;
  Jobs* jobs_ = nullptr;

  QTabWidget* SSTab1 = nullptr;
  QTabWidget* SSTab3 = nullptr;
  QRadioButton* PortSelect_Serial = nullptr;
  QRadioButton* PortSelect_Parallel = nullptr;
  QComboBox* SPort = nullptr;
  QComboBox* Sbaud = nullptr;
  QComboBox* LPT_Port = nullptr;
  QGroupBox* serialPortFunction_ = nullptr;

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

  std::function<void()> codePageRefresh_;
  uint8_t logoCount_ = 0;
  int32_t logoTotal_ = 0;
  uint8_t codePageError_ = 0;
};
