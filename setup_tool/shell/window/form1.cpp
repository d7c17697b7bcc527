#include "setup_tool/shell/window/form1.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "setup_tool/shell/job_ui.h"
#include "setup_tool/shell/window/pages/code_page_tab.h"
#include "setup_tool/shell/window/pages/controls.h"
#include "setup_tool/shell/window/pages/firmware_update_page.h"
#include "setup_tool/shell/window/pages/font_setting_page.h"
#include "setup_tool/shell/window/pages/link_frame.h"
#include "setup_tool/shell/window/pages/logo_setting_page.h"
#include "setup_tool/shell/window/pages/printing_setting_page.h"
#include "setup_tool/shell/window/pages/test_print_page.h"

using namespace kestrova;

Form1::Form1(tovek::DataRoot root, QWidget* parent)
    : QMainWindow(parent), link_(new LinkFrame), context_(std::move(root), *link_) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  setFont(WindowFont());
  resize(670, 543);

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  setCentralWidget(central);
  column->addWidget(link_);

  settings_ = new PrintingSettingPage(context_);
  testPrint_ = new TestPrintPage(context_);
  logos_ = new LogoSettingPage(context_);
  fonts_ = new FontSettingPage(context_);
  firmware_ = new FirmwareUpdatePage(context_);
  pages_ = {settings_, testPrint_, logos_, fonts_, firmware_};
  static const char* const kCaptions[] = {"Printing Setting", "Test Print", "Logo Setting", "Font Setting",
                                          "Firmware Update"};

  SSTab1 = Named(new QTabWidget, "SSTab1");
  SSTab1->setFont(ControlFont());
  for (size_t i = 0; i < pages_.size(); ++i) SSTab1->addTab(pages_[i], QString::fromUtf8(kCaptions[i]));
  SSTab1->setCurrentIndex(0);
  column->addWidget(SSTab1, 1);

  link_->OnKindChanged([this](LinkKind kind) { settings_->ShowSerialPortFunction(kind == LinkKind::Serial); });
  StartUp();
  connect(SSTab1, &QTabWidget::currentChanged, this, [this](int page) { PageDispatch(page); });
}

Form1::~Form1() = default;

uint8_t Form1::LogoCount() const { return logos_->LogoCount(); }
int64_t Form1::LogoTotal() const { return logos_->LogoTotal(); }
uint8_t Form1::CodePageErrorFlag() const { return fonts_->CodePages().ErrorFlag(); }

void Form1::StartUp() {
  link_->FillLists();
  settings_->FillLists();
  PageDispatch(SSTab1->currentIndex());
  link_->SelectSerial();
  logos_->StartUp();
  fonts_->CodePages().ClearErrorFlag();
}

void Form1::PageDispatch(int page) {
  if (page >= 0 && page < static_cast<int>(pages_.size())) pages_[size_t(page)]->PageShown();
}
