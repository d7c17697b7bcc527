/*
 * Maps profiles, dialects and double-byte sets to their names and back, and decides which dialects
 * a profile obeys. The functions hold no state; an unmatched name gives nullopt, leaving the
 * caller to choose what to do.
 */
#include "simulator/commands/profile.h"

namespace tovek::vprinter {

const char* ProfileName(Profile profile) { return profile == Profile::kGeneric ? "generic" : "kx510"; }

std::optional<Profile> ProfileNamed(std::string_view name) {
  // The match is exact and case-sensitive: "KX510" gives nullopt.
  if (name == "kx510") return Profile::kKx510;
  if (name == "generic") return Profile::kGeneric;
  return std::nullopt;
}

bool KnowsDialect(Profile profile, Dialect dialect) {
  // ESC/POS rows work under both profiles; the other dialects need the generic one.
  return dialect == Dialect::kEscPos || profile == Profile::kGeneric;
}

const char* DialectName(Dialect dialect) {
  switch (dialect) {
    case Dialect::kEscPos: return "an ESC/POS command";
    case Dialect::kLineMode: return "a line-mode printers' command";
    case Dialect::kCompatible: return "an ESC/POS-compatible printers' command";
    case Dialect::kImpact: return "an impact printers' command";
  }
  return "";
}

const char* DoubleByteSetName(DoubleByteSetId id) {
  switch (id) {
    case DoubleByteSetId::kGb18030: return "gb18030";
    case DoubleByteSetId::kBig5: return "big5";
    case DoubleByteSetId::kShiftJis: return "shift_jis";
    case DoubleByteSetId::kKsc5601: return "ks_c_5601";
  }
  return "";
}

std::optional<DoubleByteSetId> DoubleByteSetNamed(std::string_view name) {
  // Searching through DoubleByteSetName keeps both directions in step, but a new set must also be
  // added to this list.
  for (DoubleByteSetId id : {DoubleByteSetId::kGb18030, DoubleByteSetId::kBig5, DoubleByteSetId::kShiftJis,
                             DoubleByteSetId::kKsc5601}) {
    if (name == DoubleByteSetName(id)) return id;
  }
  return std::nullopt;
}

}  // namespace tovek::vprinter
