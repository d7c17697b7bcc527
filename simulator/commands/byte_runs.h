// Runs of bytes of one kind at the start of a buffer, sixteen at a time where
// the processor has SSE2: the printer's text between commands, and the text
// the log shows as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovek::vprinter {

// Printable as text: 0x20 and above but DEL.
constexpr bool IsPrintable(uint8_t b) { return b >= 0x20 && b != 0x7F; }
// Shown in the log as it is: printable ASCII but the quote and the backslash.
constexpr bool IsPlainAscii(uint8_t b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// How many bytes from p on (at most n) are printable.
inline size_t PrintableRun(const uint8_t* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Below 0x20 (unsigned): max(v, 0x20) differs from v.
    const __m128i below = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v), _mm_set1_epi8(-1));
    const int stop = _mm_movemask_epi8(_mm_or_si128(below, _mm_cmpeq_epi8(v, del)));
    if (stop) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(stop)));
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, of which the first 16 - (n - i) are known.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    const __m128i below = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v), _mm_set1_epi8(-1));
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(below, _mm_cmpeq_epi8(v, del)))) >>
                          (16 - (n - i));
    return stop ? i + static_cast<size_t>(__builtin_ctz(stop)) : n;
  }
#endif
  while (i < n && IsPrintable(p[i])) ++i;
  return i;
}

// How many bytes from p on (at most n) the log shows as they are.
inline size_t PlainAsciiRun(const uint8_t* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // As signed bytes, 0x80..0xFF are negative: below 0x20 catches them too.
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (const int m = _mm_movemask_epi8(stop)) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, of which the first 16 - (n - i) are known.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(stop)) >> (16 - (n - i));
    return m ? i + static_cast<size_t>(__builtin_ctz(m)) : n;
  }
#endif
  while (i < n && IsPlainAscii(p[i])) ++i;
  return i;
}

}  // namespace tovek::vprinter
