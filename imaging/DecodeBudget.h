#pragma once
// The most pixels one decode may produce. A screen uses at most a few tens of megapixels, so a
// picture whose decoded canvas would exceed 64 megapixels (8192 x 8192) is refused from its
// header, before any pixel buffer exists: a tiny file must not make us allocate gigabytes.
// JPEG decodes at the DCT scale the screen needs, so only that scaled size is held to it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Log.h"

namespace imaging {

inline constexpr int64_t kMaxDecodedPixels = int64_t(64) << 20;

// Bounds a decoder's working memory beside the pixels, as much as the largest picture's pixels:
// libjpeg's own (max_memory_to_use) and the coefficient buffers of a file of several scans,
// ours or libjpeg's. Beyond it a file is unusable, instead of a tiny one claiming a huge
// picture costing more than a low-memory machine has.
inline constexpr long kMaxDecoderMemory = long(kMaxDecodedPixels) * 4;

// glibc's malloc maps an allocation from this size up afresh, whatever its threshold has grown
// to (its largest on 64-bit machines): such a buffer is faulted in anew for every decode.
inline constexpr size_t kMallocMapsAfresh = size_t(32) << 20;

// False, with a log line naming the file, when width x height is over the budget.
[[nodiscard]] inline bool WithinDecodeBudget(int64_t width, int64_t height,
                                             const std::string& path) {
  if (width <= kMaxDecodedPixels / (height > 0 ? height : 1)) return true;
  platform::Log("imaging: %s: %lldx%lld is more than the %lld megapixels a picture may decode to",
                path.c_str(), static_cast<long long>(width), static_cast<long long>(height),
                static_cast<long long>(kMaxDecodedPixels >> 20));
  return false;
}

}  // namespace imaging
