#pragma once
// Constants that the printer's firmware expects of its download protocol,
// shared by the setup tool and the virtual printer so that neither keeps a
// second copy.
//
// The programming key: the 10 bytes that follow an FS C6/C7/C8 entry command.
// The setup tool uses it as its default key and the virtual printer as the key
// it accepts unless told otherwise.

#include <cstdint>

namespace tovek {

inline constexpr char kDefaultProgrammingKey[] = "TOVEKTOVEK";
inline constexpr unsigned kProgrammingKeyLength = 10;

static_assert(sizeof(kDefaultProgrammingKey) == kProgrammingKeyLength + 1,
              "the programming key is 10 bytes");

// The compound font download rearranges every group of 16 bytes of a block
// before sending it: output byte k of a group is input byte
// kCompoundGroupPermutation[k] of the same group.
inline constexpr uint8_t kCompoundGroupPermutation[16] = {
    5, 10, 0, 15, 3, 8, 13, 6, 11, 1, 14, 4, 9, 2, 7, 12};

}  // namespace tovek
