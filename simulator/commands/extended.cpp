// The command families with a length field: ESC ( fn pL pH, GS ( fn pL pH,
// FS ( fn pL pH. Their forms that the printer acts on have rows of their own
// in the other families; these rows give every other function its length.
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

const CommandRow kRows[] = {
    {.prefix = kGs, .code = '(', .length = Counted(5, HeadU16(3)), .name = "extended command",
     .flags = kShowSelectorChar | kShowHeldData, .sample = "\x1D(E\x03\x00\x01\x49\x4E"sv},
    {.prefix = kFs, .code = '(', .length = Counted(5, HeadU16(3)), .name = "extended command",
     .flags = kShowSelectorChar | kShowHeldData, .sample = "\x1C(A\x02\x00\x30\x40"sv},
    {.prefix = kEsc, .code = '(', .length = Counted(5, HeadU16(3)), .name = "extended command",
     .flags = kShowSelectorChar | kShowHeldData, .sample = "\x1B(A\x04\x00\x30\x01\x01\x01"sv},
};

}  // namespace

std::span<const CommandRow> ExtendedCommands() { return kRows; }

}  // namespace tovek::vprinter
