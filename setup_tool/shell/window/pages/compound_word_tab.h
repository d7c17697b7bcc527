// The inner tab "Compound Word" of the "Font Setting" page: the double-byte
// font download.
#pragma once

#include <QWidget>

#include "setup_tool/shell/window/pages/page_context.h"

namespace kestrova {

class CompoundWordTab : public QWidget {
 public:
  explicit CompoundWordTab(PageContext& context, QWidget* parent = nullptr);

 private:
  [[maybe_unused]] PageContext& context_;
};

}  // namespace kestrova
