// Texts between UTF-8 and BSTR, the same on every platform.
#include "platform/com/com.h"

namespace tovek {

BSTR BstrFromUtf8(std::string_view utf8) { return BstrFromUtf16(U16FromUtf8(utf8)); }

std::string Utf8FromBstr(BSTR text) { return Utf8FromU16(BstrText(text)); }

}  // namespace tovek
