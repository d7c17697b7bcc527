#include "service_object/print/text_encoding.h"

#include <cerrno>
#include <vector>

namespace tovek::so {

namespace {
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::u16string_view UpToFirstZero(std::u16string_view text) {
  const size_t end = text.find(u'\0');
  return end == std::u16string_view::npos ? text : text.substr(0, end);
}
}  // namespace

TextEncoder::~TextEncoder() {
  if (converter_ != kNoConverter) iconv_close(converter_);
}

bool TextEncoder::UseCodePage(const std::string& codePage) {
  if (converter_ != kNoConverter) iconv_close(converter_);
  converter_ = kNoConverter;
  codePage_.clear();
  if (codePage.empty()) return true;
  converter_ = iconv_open(codePage.c_str(), "UTF-16LE");
  if (converter_ == kNoConverter) return false;
  codePage_ = codePage;
  return true;
}

std::string TextEncoder::Encode(std::u16string_view text, size_t capacity) const {
  text = UpToFirstZero(text);
  const size_t room = capacity > 0 ? capacity - 1 : 0;
  std::string out;
  if (converter_ == kNoConverter) {
    for (char16_t unit : text) {
      if (unit > 0xFF || out.size() >= room) break;
      out.push_back(static_cast<char>(unit));
    }
    return out;
  }
  // iconv stops at the first character it cannot convert (EILSEQ), at an
  // incomplete one (EINVAL, a lone surrogate at the end) and before one that
  // does not fit whole (E2BIG); what it converted before stays.
  std::vector<char> input(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    input[2 * i] = static_cast<char>(text[i] & 0xFF);
    input[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  out.resize(room);
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  char* in = input.data();
  size_t inLeft = input.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  iconv(converter_, &in, &inLeft, &outAt, &outLeft);
  iconv(converter_, nullptr, nullptr, &outAt, &outLeft);  // back to the initial shift state, where it fits
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace tovek::so
