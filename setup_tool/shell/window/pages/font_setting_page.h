// Page 3 of SSTab1, "Font Setting": the inner tab control SSTab3 with the
// code page table and the compound word tabs.
#pragma once

#include <cstdint>

#include "setup_tool/shell/window/pages/page_context.h"

class QTabWidget;

namespace kestrova {

class CodePageTab;
class CompoundWordTab;

class FontSettingPage : public WindowPage {
 public:
  explicit FontSettingPage(PageContext& context, QWidget* parent = nullptr);

  // Refreshes the code page table when its tab is the one shown.
  void PageShown() override;

  CodePageTab& CodePages() { return *codePage_; }
  const CodePageTab& CodePages() const { return *codePage_; }

 private:
  QTabWidget* SSTab3 = nullptr;
  CodePageTab* codePage_ = nullptr;
  CompoundWordTab* compound_ = nullptr;
};

}  // namespace kestrova
