// The self-test page the printer prints on ESC 0x88: what it is and how it is
// set, laid out for the paper its settings record chooses, as plain Font A
// lines that the page ends with a cut.
#pragma once

#include <string>
#include <vector>

#include "simulator/printer_state.h"

namespace tovek::vprinter {

// What GS I 65 answers.
inline constexpr char kFirmwareVersion[] = "1.00 VP";

// The model name the font data image carries in its self-test heading, else
// the toolkit's.
std::string ModelNameOf(const PrinterState& state);

// The dots across the print area of the record's paper: 384 on 58 mm paper
// ("2 inch"), 576 on 80 mm (the other modes, and without a record).
int RecordPrintDots(const PrinterState& state);

// The page's lines for a print area `printDots` wide, none longer than the
// Font A characters (12 dots) it holds (longer text is wrapped between
// words): the heading of the font data image for that paper (the first for
// 58 mm paper, the second for 80 mm), centred (the model name and SELF-TEST
// without an image); the firmware; the settings record in words (or that none
// was downloaded); the code pages the font data image holds with their ESC t
// numbers (or that none was downloaded).
std::vector<std::string> SelfTestPage(const PrinterState& state, int printDots);

}  // namespace tovek::vprinter
