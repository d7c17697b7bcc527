// Page 4 of SSTab1, "Firmware Update": the firmware file, the update and the
// hidden maintenance button Command4.
#pragma once

#include "setup_tool/shell/window/pages/page_context.h"

namespace kestrova {

class FirmwareUpdatePage : public WindowPage {
 public:
  explicit FirmwareUpdatePage(PageContext& context, QWidget* parent = nullptr);
};

}  // namespace kestrova
