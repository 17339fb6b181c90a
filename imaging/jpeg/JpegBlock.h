#pragma once
// What the coefficient store and the progressive scans both ask of a block of coefficients.
// Built only with the custom JPEG paths (docs/imaging.md, "libjpeg internals").

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace imaging {

// The natural position of each coefficient in the order scans send them (zigzag). libjpeg's own
// decoders index it up to 15 past the end on damaged data, where it gives the last position.
inline constexpr uint8_t kNatural[DCTSIZE2 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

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
