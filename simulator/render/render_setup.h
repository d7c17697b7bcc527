// What the vprinter program needs to render receipts: where the printer's
// shipped data lies (the default font data image, the compound-word fonts)
// and the offline render of captured byte streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "simulator/render/font_memory.h"
#include "simulator/render/receipt_renderer.h"

namespace tovek::vprinter {

// <folder of the program>/../share: the build tree's share/ (vprinter/,
// kestrova/), or an installed prefix's.
std::string ShareFolder();
// The defaults in it: share/vprinter/font_image.bin and
// share/kestrova/Codepage Table/.
std::string DefaultFontImagePath();
std::string DefaultCompoundFontFolder();

// Reads the default font data image; a failure when the file cannot be read
// or is not 65,536 bytes.
Status LoadFontImage(const std::string& path, std::vector<uint8_t>* image);

struct OfflineRender {
  std::vector<std::string> captures;  // read in order, as one session each
  std::string outFolder;
  std::string stateFolder;            // read, never written; empty: a printer without stored data
  std::string logPath;                // empty: <outFolder>/render.log
  int paperMm = 0;                    // 0: from the settings record of the state folder
  FontDefaults fonts;
  PrinterProfile profile;
  WriteBound bound;                   // what the run writes at most
};

// Renders the captures into receipt-NNNN.png files; reports each file and
// every command that was not drawn (or was dropped, or unknown). The exit
// code: 0 done, 2 a capture, the state folder or the output cannot be used.
int RenderCaptures(const OfflineRender& job, std::ostream& out, std::ostream& err);

}  // namespace tovek::vprinter
