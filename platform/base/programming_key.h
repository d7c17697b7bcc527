#pragma once
// The printer's programming key: the 10 bytes that follow an FS C6/C7/C8
// entry command. The setup tool uses it as its default key and the virtual
// printer as the key it accepts unless told otherwise.

namespace tovek {

inline constexpr char kDefaultProgrammingKey[] = "TOVEKTOVEK";
inline constexpr unsigned kProgrammingKeyLength = 10;

static_assert(sizeof(kDefaultProgrammingKey) == kProgrammingKeyLength + 1,
              "the programming key is 10 bytes");

}  // namespace tovek
