// Page 1 of SSTab1, "Test Print": one button per test page file and the
// button "Test Page" for the printer's own test page.
#pragma once

#include <string_view>

#include "setup_tool/shell/window/pages/page_context.h"

namespace kestrova {

class TestPrintPage : public WindowPage {
 public:
  explicit TestPrintPage(PageContext& context, QWidget* parent = nullptr);

 private:
  void FileClick(std::string_view toolPath);
  void TestPageClick();
};

}  // namespace kestrova
