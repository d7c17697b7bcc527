#include "setup_tool/shell/window/pages/test_print_page.h"

#include <QGridLayout>
#include <QPushButton>

#include "setup_tool/settings/test_pages.h"
#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {
namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

TestPrintPage::TestPrintPage(PageContext& context, QWidget* parent) : WindowPage(context, parent) {
  auto* grid = new QGridLayout(this);
  int slot = 0;
  auto place = [&](QWidget* w) {
    grid->addWidget(w, slot / 2, slot % 2);
    ++slot;
  };
  for (const TestPageButton& b : kTestPageButtons) {
    auto* button = MakeButton(nullptr, Text(b.caption));
    button->setObjectName(Text(b.control));
    connect(button, &QPushButton::clicked, this, [this, file = b.file] { FileClick(file); });
    if (!b.shown) {
      button->setParent(this);
      button->hide();
      continue;
    }
    place(button);
    if (b.control == "test_barcode") {  // "Test Page" follows the barcode button
      auto* testPage = MakeButton(nullptr, Text(kSelfTestCaption));
      testPage->setObjectName(Text(kSelfTestControl));
      connect(testPage, &QPushButton::clicked, this, [this] { TestPageClick(); });
      place(testPage);
    }
  }
  grid->setRowStretch(grid->rowCount(), 1);
}

// The jobs have shown what went wrong; the window needs nothing more of it.
void TestPrintPage::FileClick(std::string_view toolPath) {
  (void)context_.Run(this, nullptr, nullptr,
                     [&](PrinterLink& link) { return SendTestPageFile(link, context_.Root(), toolPath); });
}

void TestPrintPage::TestPageClick() {
  (void)context_.Run(this, nullptr, nullptr, [](PrinterLink& link) { return SendSelfTestPage(link); });
}

}  // namespace kestrova
