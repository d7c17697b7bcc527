#include "service_object/core/pos_printer_so.h"

namespace tovek::so {

// The interactive check with its dialog is not built yet: level 3 reports
// success and sends nothing.
void POSPrinterSO::InteractiveCheckHealth() {}

}  // namespace tovek::so
