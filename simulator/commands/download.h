// The download modes that the engine starts itself.
#pragma once

#include <memory>

#include "simulator/commands/command_table.h"

namespace tovek::vprinter {

// A printer whose firmware is lost takes a firmware image without an entry
// command, as soon as the port opens.
std::unique_ptr<DownloadPhase> LoaderImageDownload();

}  // namespace tovek::vprinter
