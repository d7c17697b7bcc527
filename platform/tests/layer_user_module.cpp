// A module that uses the platform layers the way the service object does: the
// layers come in as its own dependencies, not the host's.
#include "platform/msgbox/message_box.h"
#include "platform/parallel/parallel_port.h"
#include "platform/time/tick.h"

#if defined(_WIN32)
#define TOVEK_TEST_EXPORT __declspec(dllexport)
#else
#define TOVEK_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TOVEK_TEST_EXPORT int TovekTestUseLayers() {
  // Touches the process-wide state of each layer.
  (void)tovek::TickCount();
  (void)Inp32(0x1234);  // no port: only records why
  return static_cast<int>(tovek::ShowMessageBox("from a module", "layer test", tovek::MessageButtons::OkCancel));
}
