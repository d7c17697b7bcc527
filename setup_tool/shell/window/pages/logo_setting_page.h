// Page 2 of SSTab1, "Logo Setting": the logo library list with its counters,
// and the inner tab control SSTab2 with the preview and the download / print
// tab. The logo library (its count, total, records and buffers) is the page's
// state; the jobs behind the buttons change it and the page shows it again.
#pragma once

#include <cstdint>

#include "setup_tool/logos/logo_library.h"
#include "setup_tool/shell/window/pages/page_context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrova {

// The inner tab " Donwload / Print": the logo download and the logo print.
class LogoTransferTab : public QWidget {
 public:
  LogoTransferTab(PageContext& context, LogoLibrary& library, QWidget* parent = nullptr);

 private:
  void DownloadClick();
  void PrintClick();

  PageContext& context_;
  LogoLibrary& library_;
  QProgressBar* LogoProgressBar1 = nullptr;
  QRadioButton* logo_all = nullptr;
  QLineEdit* logo_text = nullptr;
};

class LogoSettingPage : public WindowPage {
 public:
  explicit LogoSettingPage(PageContext& context, QWidget* parent = nullptr);

  // Start-up: logo count and total to 0, then the logo library is loaded.
  void StartUp();

  uint8_t LogoCount() const { return library_.LogoCount(); }
  int64_t LogoTotal() const { return library_.LogoTotal(); }
  const LogoLibrary& Library() const { return library_; }

 private:
  void LoadLogoList();
  void AddClick();
  void ClearClick();
  void ItemClick(QTreeWidgetItem* item);
  // Shows the library's records and counters.
  void ShowList();
  // Sizes Image1 in twips (at the screen's resolution).
  void SizePreview(int64_t widthTwips, int64_t heightTwips);

  LogoLibrary library_;
  QTreeWidget* ListView1 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Image1 = nullptr;
  QTabWidget* SSTab2 = nullptr;
  LogoTransferTab* transfer_ = nullptr;
};

}  // namespace kestrova
