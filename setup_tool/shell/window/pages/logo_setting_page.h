// Page 2 of SSTab1, "Logo Setting": the logo library list with its counters,
// and the inner tab control SSTab2 with the preview and the download / print
// tab.
#pragma once

#include <cstdint>

#include "setup_tool/shell/window/pages/page_context.h"

class QTabWidget;

namespace kestrova {

// The inner tab " Donwload / Print": the logo download and the logo print.
class LogoTransferTab : public QWidget {
 public:
  LogoTransferTab(PageContext& context, QWidget* parent = nullptr);

 private:
  [[maybe_unused]] PageContext& context_;
};

class LogoSettingPage : public WindowPage {
 public:
  explicit LogoSettingPage(PageContext& context, QWidget* parent = nullptr);

  // Start-up: logo count and total to 0, then the logo library is loaded.
  void StartUp();

  uint8_t LogoCount() const { return logoCount_; }
  int32_t LogoTotal() const { return logoTotal_; }

 private:
  void LoadLogoList();

  QTabWidget* SSTab2 = nullptr;
  LogoTransferTab* transfer_ = nullptr;
  uint8_t logoCount_ = 0;
  int32_t logoTotal_ = 0;
};

}  // namespace kestrova
