// What kind of printer the virtual printer is. Two profiles:
//   kx510    what this printer holds: the code pages of its font data image,
//            its compound-word font for double-byte text, the ESC/POS commands
//            it knows (the default);
//   generic  a printer that holds every standard ESC t table glibc's iconv can
//            map, UTF-8 text, the GB18030, Big5, Shift_JIS and KS C 5601
//            double-byte sets and the commands of the other dialects that
//            encoders send, its glyphs drawn from the fonts of Debian's
//            packages (simulator/render/system_fonts.h).
// A command row belongs to a dialect; a profile knows some dialects. A command
// of a dialect the profile does not know is still taken whole (its parameters
// never print as text) and said in the log, but it does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovek::vprinter {

enum class Profile : uint8_t { kKx510, kGeneric };

// The sets of commands a row can come from.
enum class Dialect : uint8_t {
  kEscPos,      // ESC/POS, the printer's own command set
  kLineMode,    // line-mode printers: ESC 4 / ESC 5 without a parameter (italic on / off), BEL (buzzer)
  kCompatible,  // ESC/POS-compatible printers' additions: GS Z / ESC Z two-dimensional codes, GS x
  kImpact,      // impact printers: SI, ESC SI (condensed on), DC2 (condensed off)
};

// The double-byte character sets of the generic profile.
enum class DoubleByteSetId : uint8_t { kGb18030, kBig5, kShiftJis, kKsc5601 };

struct PrinterProfile {
  Profile kind = Profile::kKx510;
  // The generic printer's double-byte set when neither FS C nor ESC R's
  // country chooses one.
  DoubleByteSetId doubleByte = DoubleByteSetId::kGb18030;
};

const char* ProfileName(Profile profile);  // "kx510", "generic"
std::optional<Profile> ProfileNamed(std::string_view name);
bool KnowsDialect(Profile profile, Dialect dialect);
// "a line-mode printers' command": what the log calls a command of the dialect.
const char* DialectName(Dialect dialect);

const char* DoubleByteSetName(DoubleByteSetId id);  // "gb18030", "big5", "shift_jis", "ks_c_5601"
std::optional<DoubleByteSetId> DoubleByteSetNamed(std::string_view name);

}  // namespace tovek::vprinter
