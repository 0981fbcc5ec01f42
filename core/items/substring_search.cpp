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
  const size_t lastStart = n - m;  // the last position a match can start at
#if defined(__SSE2__)
  // Test 16 positions at a time for a matching first and last byte; only those
  // candidates are compared in full. Most texts are rejected at a few bytes a cycle.
  constexpr size_t kBlock = 16;
  if (lastStart + 1 >= kBlock) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    auto blockHasMatch = [&](size_t at) {
      const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      const __m128i blockLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + m - 1));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(blockFirst, first), _mm_cmpeq_epi8(blockLast, last))));
      while (mask != 0) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (std::memcmp(s + at + bit + 1, needle.data() + 1, m - 2) == 0) return true;
        mask &= mask - 1;
      }
      return false;
    };
    size_t at = 0;
    for (; at + kBlock <= lastStart + 1; at += kBlock)
      if (blockHasMatch(at)) return true;
    // The remaining start positions, in one block overlapping the previous one.
    return at <= lastStart && blockHasMatch(lastStart + 1 - kBlock);
  }
#endif
  for (size_t at = 0; at <= lastStart; ++at)
    if (s[at] == needle[0] && std::memcmp(s + at + 1, needle.data() + 1, m - 1) == 0) return true;
  return false;
}

}  // namespace zqr::items
