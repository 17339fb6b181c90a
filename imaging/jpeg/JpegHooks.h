#pragma once
// What a decompressor's client_data points to while our custom paths are hooked into it: the
// coefficient store behind its memory manager and the scans' entropy decoder behind its own.

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace imaging {

class JpegCoefficients;
class ProgressiveHuffman;

struct JpegHooks {
  JpegCoefficients* coefficients = nullptr;
  ProgressiveHuffman* progressive = nullptr;
};

inline JpegHooks& HooksOf(j_common_ptr cinfo) {
  return *static_cast<JpegHooks*>(cinfo->client_data);
}
inline JpegHooks& HooksOf(j_decompress_ptr cinfo) {
  return HooksOf(reinterpret_cast<j_common_ptr>(cinfo));
}

}  // namespace imaging
