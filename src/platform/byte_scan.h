// Byte copies that look for two marker bytes on the way, using the widest
// vectors the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Copies n bytes from src to dst (the two must not overlap) and answers
// whether none of them was a or b. One pass over the bytes, not a search
// for each marker and then a copy.
bool copyUnlessEither(char* dst, const char* src, size_t n, char a, char b);

// The place of the first of the n bytes at p that is a or b, or n. Searches
// for both at once, 16 bytes a step. Inline: it is called for every short
// run of a text between tokens.
inline size_t findEither(const char* p, size_t n, char a, char b) {
  size_t i = 0;
#if defined(__SSE2__)
  typedef char Bytes16 __attribute__((vector_size(16)));
  const auto hitsAt = [p, a, b](size_t at) {
    Bytes16 v;
    __builtin_memcpy(&v, p + at, sizeof v);
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128((v == a) | (v == b)));
  };
  for (; i + 16 <= n; i += 16) {
    const unsigned hits = hitsAt(i);
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
  // The rest as one block ending at the last byte, overlapping the bytes
  // already searched (their bits are dropped).
  if (i < n && n >= 16) {
    const unsigned hits = hitsAt(n - 16) >> (16 - (n - i));
    return hits != 0 ? i + static_cast<size_t>(__builtin_ctz(hits)) : n;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return n;
}

// Bit k set when byte k of the 64 bytes at p is a, b or c.
inline uint64_t markMask64(const char* p, char a, char b, char c) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  typedef char Bytes16 __attribute__((vector_size(16)));
  for (int q = 0; q < 4; ++q) {
    Bytes16 v;
    __builtin_memcpy(&v, p + 16 * q, sizeof v);
    const auto bits = static_cast<unsigned>(__builtin_ia32_pmovmskb128((v == a) | (v == b) | (v == c)));
    mask |= static_cast<uint64_t>(bits) << (16 * q);
  }
#else
  for (int k = 0; k < 64; ++k) {
    if (p[k] == a || p[k] == b || p[k] == c) mask |= uint64_t{1} << k;
  }
#endif
  return mask;
}

}  // namespace platform
