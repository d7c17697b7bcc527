/*
 * Encodes print text either by narrowing each unit or through the converter that UseCodePage
 * opened; whether that converter is open decides the path.
 */
#include "service_object/print/text_encoding.h"

namespace tovek::so {

namespace {
std::u16string_view UpToFirstZero(std::u16string_view text) {
  const size_t end = text.find(u'\0');
  return end == std::u16string_view::npos ? text : text.substr(0, end);
}
}  // namespace

bool TextEncoder::UseCodePage(const std::string& codePage) {
  converter_.Close();
  codePage_.clear();
  if (codePage.empty()) return true;
  if (!converter_.Open(codePage)) return false;
  codePage_ = codePage;
  return true;
}

std::string TextEncoder::Encode(std::u16string_view text, size_t capacity) const {
  text = UpToFirstZero(text);
  // Keeps one byte for the terminating zero; a capacity of 0 gives no room instead of wrapping
  // round to a huge size.
  const size_t room = capacity > 0 ? capacity - 1 : 0;
  if (converter_.IsOpen()) return converter_.Encode(text, room);
  std::string out;
  for (char16_t unit : text) {
    if (unit > 0xFF || out.size() >= room) break;
    out.push_back(static_cast<char>(unit));
  }
  return out;
}

}  // namespace tovek::so
