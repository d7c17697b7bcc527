// Text from UTF-16 to the bytes of a named code page: iconv on Linux,
// WideCharToMultiByte on Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tovek {

class CodePageEncoder {
 public:
  CodePageEncoder();
  ~CodePageEncoder();
  CodePageEncoder(const CodePageEncoder&) = delete;
  CodePageEncoder& operator=(const CodePageEncoder&) = delete;

  // Converts to the code page named ("CP437", "CP1252", "CP932", "GB18030",
  // ...) from now on. False, and closed, when the platform does not know it.
  bool Open(const std::string& name);
  void Close();
  bool IsOpen() const;

  // The bytes of text in the code page: up to the first character it cannot
  // encode (or a lone surrogate), and at most maxBytes, leaving out a
  // character whose bytes would not all fit. Empty while closed.
  std::string Encode(std::u16string_view text, size_t maxBytes) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovek
