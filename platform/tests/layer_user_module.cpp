// A module that uses the platform layers the way the service object does: the
// layers come in as its own dependencies, not the host's.
#include "platform/msgbox/message_box.h"
#include "platform/parallel/parallel_port.h"
#include "platform/time/tick.h"

extern "C" __attribute__((visibility("default"))) int TovekTestUseLayers() {
  // Touches the process-wide state of each layer.
  (void)tovek::TickCount();
  (void)Inp32(0x1234);  // no port: only records why
  return static_cast<int>(tovek::ShowMessageBox("from a module", "layer test", tovek::MessageButtons::OkCancel));
}
