/*
 * Converts the bytes of one character to a code point through iconv. CharsetToUnicode looks up the
 * thread's converter for the charset name, which opens a descriptor on first use, and hands it the
 * bytes. The descriptor is reset before each conversion, so no call depends on an earlier one.
 */
#include "simulator/commands/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace tovek::vprinter {
namespace {

// One iconv descriptor per source charset, kept for the thread (iconv state
// is not shared between threads).
class Converter {
 public:
  // UTF-32LE names its byte order, so iconv writes no byte order mark and one character makes
  // exactly four bytes.
  explicit Converter(const std::string& charset) : cd_(iconv_open("UTF-32LE", charset.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<char32_t> Convert(std::span<const uint8_t> bytes) {
    if (!ok() || bytes.empty()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in[4];
    const size_t n = std::min(bytes.size(), sizeof in);
    std::memcpy(in, bytes.data(), n);
    char out[16];
    char* inp = in;
    char* outp = out;
    size_t inLeft = n, outLeft = sizeof out;
    // Two characters, such as the bytes 41 42, would write 8 bytes and are refused here.
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outp - out != 4) {
      return std::nullopt;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    return static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24));
  }

 private:
  iconv_t cd_;
};

Converter& ConverterFor(const std::string& charset) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> t_converters;
  auto& slot = t_converters[charset];
  // A charset iconv does not know is kept too, so opening it is not tried again.
  if (!slot) slot = std::make_unique<Converter>(charset);
  return *slot;
}

}  // namespace

std::optional<char32_t> CharsetToUnicode(std::span<const uint8_t> bytes, const std::string& charset) {
  return ConverterFor(charset).Convert(bytes);
}

}  // namespace tovek::vprinter
