#include "platform/byte_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

bool copyUnlessEitherBytes(char* dst, const char* src, size_t n, char a, char b) {
  bool found = false;
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    found |= src[i] == a || src[i] == b;
  }
  return !found;
}

#if defined(__x86_64__)

// The bytes of v equal to the table entry their low four bits pick.
__attribute__((target("avx2"), always_inline)) inline __m256i markerHits(__m256i lookup, __m256i v) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lookup, v), v);
}

// 128 bytes a round in four 32-byte vectors. When the markers' low four
// bits differ (and both are below 0x80), one byte shuffle of a 16-entry
// table per vector gives every byte the one marker it could equal (bytes
// from 0x80 get 0, never equal), so one comparison per vector finds both.
__attribute__((target("avx2"))) bool copyUnlessEitherAvx2(char* dst, const char* src, size_t n,
                                                            char a, char b) {
  if (n < 32) return copyUnlessEitherBytes(dst, src, n, a, b);
  const __m256i va = _mm256_set1_epi8(a);
  const __m256i vb = _mm256_set1_epi8(b);
  __m256i seen = _mm256_setzero_si256();
  // One block of 32 at any place, both markers compared.
  const auto block = [&](size_t at) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), v);
    seen = _mm256_or_si256(seen, _mm256_or_si256(_mm256_cmpeq_epi8(v, va), _mm256_cmpeq_epi8(v, vb)));
  };
  // The first block as it lies, then on from where the output is aligned
  // to 32 bytes (overlapping the first block), so that no store straddles
  // two cache lines; the last block ends at the last byte.
  block(0);
  size_t i = 32 - (reinterpret_cast<uintptr_t>(dst) & 31u);
  const auto la = static_cast<unsigned char>(a) & 15u;
  const auto lb = static_cast<unsigned char>(b) & 15u;
  // The shuffle gives 0 for bytes from 0x80: markers must lie below.
  if (la != lb && static_cast<unsigned char>(a) < 0x80u && static_cast<unsigned char>(b) < 0x80u) {
    // Entry k is k ^ 1, whose low bits differ from k: it matches no byte
    // that picks it; then the markers' own entries. Built with vector
    // operations: a table written to memory and read back whole would stall.
    const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2,
                                            3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i lookup = _mm256_xor_si256(places, _mm256_set1_epi8(1));
    lookup = _mm256_blendv_epi8(lookup, _mm256_set1_epi8(a),
                                _mm256_cmpeq_epi8(places, _mm256_set1_epi8(static_cast<char>(la))));
    lookup = _mm256_blendv_epi8(lookup, _mm256_set1_epi8(b),
                                _mm256_cmpeq_epi8(places, _mm256_set1_epi8(static_cast<char>(lb))));
    for (; i + 128 <= n; i += 128) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
      const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
      const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), v1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), v2);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 96), v3);
      seen = _mm256_or_si256(seen, _mm256_or_si256(_mm256_or_si256(markerHits(lookup, v0), markerHits(lookup, v1)),
                                                   _mm256_or_si256(markerHits(lookup, v2), markerHits(lookup, v3))));
    }
  }
  for (; i + 32 <= n; i += 32) block(i);
  if (i < n) block(n - 32);
  return _mm256_testz_si256(seen, seen) != 0;
}

// SSE2 is part of x86-64: 16 bytes a step.
bool copyUnlessEitherSse2(char* dst, const char* src, size_t n, char a, char b) {
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  __m128i seen = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    seen = _mm_or_si128(seen, _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
  }
  const bool tailClear = copyUnlessEitherBytes(dst + i, src + i, n - i, a, b);
  return tailClear && _mm_movemask_epi8(seen) == 0;
}

#endif

}  // namespace

bool copyUnlessEither(char* dst, const char* src, size_t n, char a, char b) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? copyUnlessEitherAvx2(dst, src, n, a, b) : copyUnlessEitherSse2(dst, src, n, a, b);
#else
  return copyUnlessEitherBytes(dst, src, n, a, b);
#endif
}

}  // namespace platform
