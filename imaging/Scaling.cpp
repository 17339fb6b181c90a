#include "imaging/Scaling.h"

#include "imaging/PictureCache.h"

#include <pixman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace imaging {

namespace {

// The average of each byte of a and b, rounded down, without unpacking.
inline uint32_t Average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

#ifdef __SSE2__
inline __m128i Average4(__m128i a, __m128i b) {
  const __m128i halfXor =
      _mm_srli_epi32(_mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi32(int(0xFEFEFEFEu))), 1);
  return _mm_add_epi32(_mm_and_si128(a, b), halfXor);
}
#endif

// Rows [top, bottom) of the halving of src into out.
void HalveRows(const platform::Image& src, platform::Image& out, bool halveX, bool halveY, int top,
               int bottom) {
  const int sw = src.Width(), sh = src.Height(), w = out.Width();
  for (int y = top; y < bottom; ++y) {
    const uint32_t* r0 = src.Row(halveY ? 2 * y : y);
    const uint32_t* r1 = src.Row(halveY ? std::min(2 * y + 1, sh - 1) : y);
    uint32_t* o = out.Row(y);
    if (halveX) {
      const int pairs = sw / 2;
      int x = 0;
#ifdef __SSE2__
      // Four outputs at a time, the same arithmetic lane by lane.
      for (; x + 4 <= pairs; x += 4) {
        const __m128 a0 = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(r0 + 2 * x)));
        const __m128 b0 = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(r0 + 2 * x + 4)));
        const __m128 a1 = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(r1 + 2 * x)));
        const __m128 b1 = _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)(r1 + 2 * x + 4)));
        const __m128i even0 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd0 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i even1 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd1 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_si128((__m128i*)(o + x), Average4(Average4(even0, odd0), Average4(even1, odd1)));
      }
#endif
      for (; x < pairs; ++x) {
        o[x] = Average(Average(r0[2 * x], r0[2 * x + 1]), Average(r1[2 * x], r1[2 * x + 1]));
      }
      if (sw & 1) o[pairs] = Average(r0[sw - 1], r1[sw - 1]);
    } else {
      int x = 0;
#ifdef __SSE2__
      for (; x + 4 <= w; x += 4) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(r0 + x));
        const __m128i b = _mm_loadu_si128((const __m128i*)(r1 + x));
        _mm_storeu_si128((__m128i*)(o + x), Average4(a, b));
      }
#endif
      for (; x < w; ++x) o[x] = Average(r0[x], r1[x]);
    }
  }
}

// Runs band(top, bottom) over [0, rows) on as many threads as the pixels are worth: a style
// step at full screen is otherwise a few milliseconds of one core. Each band is independent.
template <typename Band>
void InBands(int64_t pixels, int rows, const Band& band) {
  constexpr int64_t kPixelsPerThread = 512 * 1024;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int threads =
      int(std::clamp<int64_t>(pixels / kPixelsPerThread, 1, std::min({cores, 4, rows})));
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) {
    workers.emplace_back(band, rows * i / threads, rows * (i + 1) / threads);
  }
  band(0, rows / threads);
  for (auto& w : workers) w.join();
}

// Halves the width, the height or both by averaging neighbours; an odd last column or row
// averages with itself.
std::unique_ptr<platform::Image> Halve(const platform::Image& src, bool halveX, bool halveY) {
  const int sw = src.Width(), sh = src.Height();
  const int w = halveX ? (sw + 1) / 2 : sw, h = halveY ? (sh + 1) / 2 : sh;
  auto out = platform::Image::CreateForOverwrite(w, h);
  if (!out) return nullptr;
  // Counted by the pixels read, which is what the work follows.
  InBands(int64_t(sw) * sh, h,
          [&](int top, int bottom) { HalveRows(src, *out, halveX, halveY, top, bottom); });
  return out;
}

struct PixmanRef {
  pixman_image_t* image = nullptr;
  ~PixmanRef() {
    if (image) pixman_image_unref(image);
  }
};

// Scales src into rows [top, bottom) of out through private pixman views: pixman validates an
// image's state lazily on first use, so views must not be shared between threads. False when
// pixman cannot make the views (out of memory), and then the band is not written.
[[nodiscard]] bool TransformBand(const platform::Image& src, platform::Image& out, int top,
                                 int bottom, pixman_filter_t filter) {
  PixmanRef view{pixman_image_create_bits(PIXMAN_x8r8g8b8, src.Width(), src.Height(),
                                          const_cast<uint32_t*>(src.Bits()), src.Width() * 4)};
  PixmanRef band{pixman_image_create_bits(PIXMAN_x8r8g8b8, out.Width(), bottom - top, out.Row(top),
                                          out.Width() * 4)};
  if (!view.image || !band.image) return false;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(src.Width()) / out.Width()),
                              pixman_double_to_fixed(double(src.Height()) / out.Height()));
  pixman_image_set_transform(view.image, &t);
  pixman_image_set_filter(view.image, filter, nullptr, 0);
  pixman_image_set_repeat(view.image, PIXMAN_REPEAT_PAD);
  // The band's first row is row `top` of the whole output.
  pixman_image_composite32(PIXMAN_OP_SRC, view.image, nullptr, band.image, 0, top, 0, 0, 0, 0,
                           out.Width(), bottom - top);
  return true;
}

// Null when the output cannot be had or a band could not be scaled: an image of unwritten
// pixels is no result.
std::unique_ptr<platform::Image> Transform(const platform::Image& src, int width, int height,
                                           pixman_filter_t filter) {
  auto out = platform::Image::CreateForOverwrite(width, height);
  if (!out) return nullptr;
  std::atomic<bool> failed{false};
  InBands(int64_t(width) * height, height, [&](int top, int bottom) {
    if (!TransformBand(src, *out, top, bottom, filter)) failed = true;
  });
  if (failed) return nullptr;
  return out;
}

}  // namespace

std::unique_ptr<platform::Image> ResampleImage(const platform::Image& source, int width,
                                               int height) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > platform::Image::kMaxPixels) {
    return nullptr;
  }
  if (width == source.Width() && height == source.Height()) return source.Clone();
  // The halvings of a cached picture are kept with it: Tunnel's steps shrink one picture by
  // a few percent each and would otherwise halve the same pixels at every step.
  std::shared_ptr<const platform::Image> halved;
  const platform::Image* src = &source;
  for (;;) {
    const bool hx = src->Width() >= 2 * width, hy = src->Height() >= 2 * height;
    if (!hx && !hy) break;
    const platform::Image& from = *src;
    halved = PictureCache::Instance().Halving(from, hx, hy,
                                              [&from, hx, hy] { return Halve(from, hx, hy); });
    if (!halved) return nullptr;
    src = halved.get();
  }
  if (width == src->Width() && height == src->Height()) return src->Clone();
  return Transform(*src, width, height, PIXMAN_FILTER_BILINEAR);
}

std::unique_ptr<platform::Image> NearestImage(const platform::Image& source, int width,
                                              int height) {
  if (width <= 0 || height <= 0 || int64_t(width) * height > platform::Image::kMaxPixels) {
    return nullptr;
  }
  if (width == source.Width() && height == source.Height()) return source.Clone();
  return Transform(source, width, height, PIXMAN_FILTER_NEAREST);
}

void MirrorLeftRight(platform::Image& image) {
  for (int y = 0; y < image.Height(); ++y) std::reverse(image.Row(y), image.Row(y) + image.Width());
}

void MirrorTopBottom(platform::Image& image) {
  for (int top = 0, bottom = image.Height() - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(image.Row(top), image.Row(top) + image.Width(), image.Row(bottom));
  }
}

}  // namespace imaging
