// Code pages on Linux: glibc's iconv.
#include <iconv.h>

#include <vector>

#include "platform/codepage/code_page.h"

namespace tovek {

namespace {
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
}  // namespace

struct CodePageEncoder::Impl {
  iconv_t converter = kNoConverter;  // iconv keeps its shift state here
};

CodePageEncoder::CodePageEncoder() : impl_(std::make_unique<Impl>()) {}
CodePageEncoder::~CodePageEncoder() { Close(); }

bool CodePageEncoder::Open(const std::string& name) {
  Close();
  impl_->converter = iconv_open(name.c_str(), "UTF-16LE");
  return impl_->converter != kNoConverter;
}

void CodePageEncoder::Close() {
  if (impl_->converter != kNoConverter) iconv_close(impl_->converter);
  impl_->converter = kNoConverter;
}

bool CodePageEncoder::IsOpen() const { return impl_->converter != kNoConverter; }

std::string CodePageEncoder::Encode(std::u16string_view text, size_t maxBytes) const {
  if (!IsOpen()) return {};
  // iconv stops at the first character it cannot convert (EILSEQ), at an
  // incomplete one (EINVAL, a lone surrogate at the end) and before one that
  // does not fit whole (E2BIG); what it converted before stays.
  std::vector<char> input(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    input[2 * i] = static_cast<char>(text[i] & 0xFF);
    input[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  std::string out(maxBytes, '\0');
  iconv(impl_->converter, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  char* in = input.data();
  size_t inLeft = input.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  iconv(impl_->converter, &in, &inLeft, &outAt, &outLeft);
  iconv(impl_->converter, nullptr, nullptr, &outAt, &outLeft);  // back to the initial shift state, where it fits
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace tovek
