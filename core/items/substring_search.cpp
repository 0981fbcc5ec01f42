#include "items/substring_search.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zqr::items {

bool containsBytes(std::string_view haystack, std::string_view needle) {
  const char* s = haystack.data();
  const size_t n = haystack.size();
  const size_t m = needle.size();
  if (m == 0) return true;
  if (n < m) return false;
  if (m == 1) return std::memchr(s, needle[0], n) != nullptr;
  size_t i = 0;
#if defined(__SSE2__)
  // Test 16 positions at a time for a matching first and last byte; only those
  // candidates are compared in full. Most texts are rejected at a few bytes a cycle.
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  for (; i + 16 + m - 1 <= n; i += 16) {
    const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i blockLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(blockFirst, first), _mm_cmpeq_epi8(blockLast, last))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (std::memcmp(s + i + bit + 1, needle.data() + 1, m - 2) == 0) return true;
      mask &= mask - 1;
    }
  }
#endif
  return ::memmem(s + i, n - i, needle.data(), m) != nullptr;
}

}  // namespace zqr::items
