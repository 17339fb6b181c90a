#pragma once
// What the coefficient store and the progressive scans both ask of a block of coefficients.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace imaging {

// A bit for each nonzero coefficient of the block, in its natural order.
inline uint64_t NonZero(const JCOEF* block) {
#if defined(__SSE2__)
  // Packing to bytes saturates, so a nonzero coefficient stays nonzero.
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), zero)));
    mask |= uint64_t(~zeros & 0xFFFFu) << (16 * i);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int i = 0; i < DCTSIZE2; ++i) mask |= uint64_t(block[i] != 0) << i;
  return mask;
#endif
}

}  // namespace imaging
