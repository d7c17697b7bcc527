#include "setup_tool/shell/window/pages/font_setting_page.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "setup_tool/shell/window/pages/code_page_tab.h"
#include "setup_tool/shell/window/pages/compound_word_tab.h"
#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

FontSettingPage::FontSettingPage(PageContext& context, QWidget* parent) : WindowPage(context, parent) {
  auto* column = new QVBoxLayout(this);
  SSTab3 = Named(new QTabWidget, "SSTab3");
  codePage_ = new CodePageTab(context);
  compound_ = new CompoundWordTab(context);
  SSTab3->addTab(codePage_, QStringLiteral("Code Page Table"));
  SSTab3->addTab(compound_, QStringLiteral("Compound Word"));
  SSTab3->setCurrentIndex(1);  // the page saved with the window
  column->addWidget(SSTab3);
  connect(SSTab3, &QTabWidget::currentChanged, this, [this](int) { PageShown(); });
}

void FontSettingPage::PageShown() {
  if (SSTab3->currentWidget() == codePage_) codePage_->Refresh();
}

}  // namespace kestrova
