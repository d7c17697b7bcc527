// Wide print text to the bytes the printer gets, the same on every host
// whatever its locale.
//
// By default each UTF-16 unit from U+0000 to U+00FF becomes the byte of the
// same value, and the text ends at the first unit above U+00FF (the rule of
// the C locale, in which the service object converts its text). A
// device may name a code page instead (the optional "CodePage" value of its
// registry key, e.g. "CP437", "CP1252", "CP932", "GB18030"): the text is then
// converted from UTF-16 to that code page (platform/codepage: iconv on Linux,
// the system's conversion on Windows), double-byte code pages
// giving their two-byte codes, and the first character the code page cannot
// encode ends the text. Either way the text also ends at its first U+0000, and
// at the buffer's capacity: a character whose bytes would not all fit is left
// out, as the C library's conversion leaves it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage/code_page.h"
#include "platform/com/com.h"

namespace tovek::so {

class TextEncoder {
 public:
  TextEncoder() = default;
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  // Converts with the code page from now on; an empty name restores the
  // default rule. False (the default rule in force) when the platform does
  // not know the code page.
  bool UseCodePage(const std::string& codePage);
  const std::string& CodePage() const { return codePage_; }

  // The bytes of text for a zero-terminated buffer of `capacity` bytes (the
  // terminating zero included): at most capacity - 1 bytes, never a zero byte.
  std::string Encode(std::u16string_view text, size_t capacity) const;

 private:
  std::string codePage_;
  CodePageEncoder converter_;
};

}  // namespace tovek::so
