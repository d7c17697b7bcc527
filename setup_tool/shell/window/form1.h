// Kestrova's main window: the link selection above a five-page tab control.
//
// Form1 only assembles the pages (one class each, in pages/), runs the
// start-up and dispatches page changes; each page binds its controls to its
// jobs through the PageContext the window gives it.
#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>

#include "platform/dataroot/data_root.h"
#include "setup_tool/shell/window/pages/page_context.h"

class QTabWidget;

namespace kestrova {
class FirmwareUpdatePage;
class FontSettingPage;
class LinkFrame;
class LogoSettingPage;
class PrintingSettingPage;
class TestPrintPage;
}  // namespace kestrova

class Form1 : public QMainWindow {
 public:
  // The window's files live under root. Start-up runs at once (fills the
  // lists, dispatches page 0, loads the logo library).
  explicit Form1(tovek::DataRoot root, QWidget* parent = nullptr);
  ~Form1() override;

  const tovek::DataRoot& Root() const { return context_.Root(); }

  // The window's state shared with the page jobs.
  uint8_t LogoCount() const;
  int64_t LogoTotal() const;
  uint8_t CodePageErrorFlag() const;

  // Page dispatch: run on every page change of SSTab1 and once at start-up.
  void PageDispatch(int page);

 private:
  void StartUp();

  kestrova::LinkFrame* link_;
  kestrova::PageContext context_;
  QTabWidget* SSTab1 = nullptr;
  kestrova::PrintingSettingPage* settings_ = nullptr;
  kestrova::TestPrintPage* testPrint_ = nullptr;
  kestrova::LogoSettingPage* logos_ = nullptr;
  kestrova::FontSettingPage* fonts_ = nullptr;
  kestrova::FirmwareUpdatePage* firmware_ = nullptr;
  std::array<kestrova::WindowPage*, 5> pages_{};
};
