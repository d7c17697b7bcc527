// One character of a charset, named as glibc's iconv names it ("CP437",
// "SHIFT_JIS"), as a code point: iconv on Linux, the system's code pages on
// Windows (the stand-in printer of the Windows suites).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovek::vprinter {

// The code point of the one character `bytes` hold (at most 4 are looked at);
// none when the charset is unknown or the bytes are not one whole character.
std::optional<char32_t> CharsetToUnicode(std::span<const uint8_t> bytes, const std::string& charset);

}  // namespace tovek::vprinter
