// Resizing and mirroring, and that a scaled JPEG decode looks like a full one after Resample
// and is made at the smallest scale that serves.

#include <gtest/gtest.h>

#include <pixman.h>

#include <cmath>

#include "Fixtures.h"
#include "imaging/Imaging.h"
#include "imaging/Scaling.h"
#include "tests/support/TestSupport.h"

namespace {

class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging::ClearPictureCache(); }
  std::string Png(const std::string& name, int w, int h, const fixtures::Pattern& pattern) {
    return dir.Write(name, fixtures::PngBytes(*fixtures::MakeImage(w, h, pattern)));
  }
  testsupport::TempDir dir;
};

platform::Color Distinct(int x, int y) {
  return platform::RGB(uint8_t(x * 9), uint8_t(y * 13), uint8_t(x + y));
}

TEST_F(OperationsTest, ResizesGiveExactlyTheSizeAsked) {
  const std::string path = Png("s.png", 40, 30, Distinct);
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {7, 300}, {500, 3}, {40, 30}, {20, 15}, {81, 61}, {13, 200}};
  for (const auto& s : sizes) {
    for (bool smooth : {true, false}) {
      imaging::Picture picture;
      ASSERT_EQ(picture.Load(path), 1);
      ASSERT_TRUE(smooth ? picture.Resample(s.w, s.h) : picture.Size(s.w, s.h));
      EXPECT_EQ(picture.GetWidth(), s.w) << (smooth ? "Resample" : "Size");
      EXPECT_EQ(picture.GetHeight(), s.h) << (smooth ? "Resample" : "Size");
      ASSERT_NE(picture.Pixels(), nullptr);
      EXPECT_EQ(picture.Pixels()->Width(), s.w);
      EXPECT_EQ(picture.Pixels()->Height(), s.h);
    }
  }
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  EXPECT_FALSE(picture.Resample(0, 10));
  EXPECT_FALSE(picture.Size(10, -1));
  EXPECT_EQ(picture.GetWidth(), 40) << "a refused resize must leave the picture";
}

TEST_F(OperationsTest, ShrinkingAveragesAreasAndNearestPicksPixels) {
  // A one-pixel checkerboard: averaging gives grey, point sampling black or white.
  const std::string path =
      Png("c.png", 256, 256, [](int x, int y) { return ((x + y) & 1) ? 0xFFFFFFu : 0u; });
  imaging::Picture smooth;
  ASSERT_EQ(smooth.Load(path), 1);
  ASSERT_TRUE(smooth.Resample(60, 50));
  imaging::Picture plain;
  ASSERT_EQ(plain.Load(path), 1);
  ASSERT_TRUE(plain.Size(60, 50));
  for (int y = 0; y < 50; y += 7) {
    for (int x = 0; x < 60; x += 7) {
      const int grey = int(smooth.GetPixelColor(x, y) & 0xFF);
      EXPECT_NEAR(grey, 127, 40) << "smooth shrink aliased at " << x << "," << y;
      const platform::Color c = plain.GetPixelColor(x, y);
      EXPECT_TRUE(c == 0 || c == 0xFFFFFF) << "nearest blended at " << x << "," << y;
    }
  }
}

TEST_F(OperationsTest, EnlargingIsSmooth) {
  const std::string path = Png("e.png", 2, 1, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  ASSERT_TRUE(picture.Resample(16, 1));
  int previous = -1, levels = 0;
  for (int x = 0; x < 16; ++x) {
    const int v = int(picture.GetPixelColor(x, 0) & 0xFF);
    EXPECT_GE(v, previous) << "not monotonic at " << x;
    levels += v != previous;
    previous = v;
  }
  EXPECT_GE(levels, 6) << "an enlarged edge should pass through intermediate greys";
}

TEST_F(OperationsTest, MirrorsMoveEveryPixel) {
  const std::string path = Png("m.png", 9, 5, Distinct);
  const struct {
    const char* name;
    bool reverse, flip;
  } cases[] = {{"Reverse", true, false}, {"Flip", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(path), 1);
    if (c.reverse) {
      ASSERT_TRUE(picture.Reverse());
    }
    if (c.flip) {
      ASSERT_TRUE(picture.Flip());
    }
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(picture.GetPixelColor(x, y), Distinct(c.reverse ? 8 - x : x, c.flip ? 4 - y : y))
            << c.name << " at " << x << "," << y;
      }
    }
  }
}

platform::Color Smooth(int x, int y) {
  return platform::RGB(uint8_t(128 + 100 * std::sin(x / 40.0)), uint8_t(y * 255 / 383),
                       uint8_t(128 + 100 * std::cos((x + y) / 60.0)));
}

fixtures::JpegLayout Coded(bool progressive, int orientation = 0) {
  fixtures::JpegLayout layout;
  layout.progressive = progressive;
  layout.orientation = orientation;
  return layout;
}

// The sizes cover the power-of-two scales and, for a progressive file, 3/8.
TEST_F(OperationsTest, ScaledJpegDecodeMatchesAFullDecode) {
  for (bool progressive : {false, true}) {
    const std::string path =
        dir.Write("g.jpg", fixtures::JpegBytes(512, 384, Smooth, Coded(progressive)));
    for (auto size :
         {std::pair{64, 48}, std::pair{100, 75}, std::pair{150, 112}, std::pair{300, 225}}) {
      const std::string what = std::string(progressive ? "progressive " : "baseline ") +
                               std::to_string(size.first) + "x" + std::to_string(size.second);
      imaging::ClearPictureCache();
      imaging::Picture scaled;
      ASSERT_EQ(scaled.Load(path), 1);
      ASSERT_TRUE(scaled.Resample(size.first, size.second));
      imaging::ClearPictureCache();
      imaging::Picture full;
      ASSERT_EQ(full.Load(path), 1);
      ASSERT_NE(full.Pixels(), nullptr);  // forces the decode at full size
      ASSERT_TRUE(full.Resample(size.first, size.second));
      double total = 0;
      int worst = 0;
      for (int y = 0; y < size.second; ++y) {
        for (int x = 0; x < size.first; ++x) {
          const platform::Color a = scaled.GetPixelColor(x, y), b = full.GetPixelColor(x, y);
          for (int shift : {0, 8, 16}) {
            const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            total += d;
            worst = std::max(worst, d);
          }
        }
      }
      EXPECT_LT(total / (size.first * size.second * 3), 3.0) << what;
      EXPECT_LT(worst, 32) << what;
    }
  }
}

// A baseline file decodes at 1/8, 1/4, 1/2 or 1/1, one of several scans at 3/8 too: each the
// smallest that covers what is asked, on the upright picture's sides.
TEST_F(OperationsTest, AJpegDecodesAtTheSmallestScaleThatCoversTheNeed) {
  const struct {
    bool progressive;
    int orientation;  // 6 stores the 512x384 picture as 384x512
    int needW, needH;
    int eighths;
  } cases[] = {
      {false, 0, 100, 75, 2}, {true, 0, 100, 75, 2},  {false, 0, 150, 112, 4},
      {true, 0, 150, 112, 3}, {true, 0, 192, 144, 3}, {true, 0, 193, 100, 4},
      {true, 0, 100, 145, 4}, {true, 0, 300, 225, 8}, {true, 0, 64, 48, 1},
      {true, 6, 150, 112, 3}, {true, 6, 150, 145, 4},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.progressive ? "progressive" : "baseline") +
                             " orientation " + std::to_string(c.orientation) + " for " +
                             std::to_string(c.needW) + "x" + std::to_string(c.needH);
    const int storedW = c.orientation == 6 ? 384 : 512, storedH = c.orientation == 6 ? 512 : 384;
    const std::string path = dir.Write(
        "s.jpg",
        fixtures::JpegBytes(storedW, storedH, Smooth, Coded(c.progressive, c.orientation)));
    imaging::ClearPictureCache();
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(path), 1) << what;
    ASSERT_TRUE(picture.Resample(c.needW, c.needH)) << what;
    imaging::SourceFile file;
    ASSERT_TRUE(file.Open(path));
    imaging::CachedPicture entry;
    ASSERT_TRUE(imaging::PictureCache::Instance().Find(path, file.Id(), entry)) << what;
    EXPECT_EQ(entry.eighths, c.eighths) << what;
    EXPECT_EQ(entry.pixels->Width(), (512 * c.eighths + 7) / 8) << what;
    EXPECT_EQ(entry.pixels->Height(), (384 * c.eighths + 7) / 8) << what;
  }
}

// A decode serves every smaller need of the same picture; a larger one decodes again.
TEST_F(OperationsTest, AFineScaleDecodeIsSharedByEverySmallerNeed) {
  const std::string path = dir.Write("p.jpg", fixtures::JpegBytes(512, 384, Smooth, Coded(true)));
  imaging::SourceFile file;
  ASSERT_TRUE(file.Open(path));
  imaging::CachedPicture entry;
  auto decodeFor = [&](int w, int h) -> const platform::Image* {
    imaging::Picture picture;
    if (picture.Load(path) != 1 || !picture.Resample(w, h)) return nullptr;
    if (!imaging::PictureCache::Instance().Find(path, file.Id(), entry)) return nullptr;
    return entry.pixels.get();
  };
  const platform::Image* threeEighths = decodeFor(150, 112);
  ASSERT_NE(threeEighths, nullptr);
  EXPECT_EQ(decodeFor(100, 75), threeEighths);
  EXPECT_EQ(decodeFor(192, 144), threeEighths);
  const platform::Image* larger = decodeFor(193, 144);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(entry.eighths, 4);
  EXPECT_EQ(decodeFor(150, 112), larger);
}

TEST_F(OperationsTest, ConvertToDdbIsAnIndependentCopy) {
  const std::string path = Png("d.png", 6, 4, Distinct);
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  auto dc = platform::DC::CreateMemory(8, 8);
  auto bitmap = picture.ConvertToDDB(*dc);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(picture.Reverse());
  EXPECT_EQ(bitmap->PixelColor(0, 0), Distinct(0, 0));
  EXPECT_EQ(picture.GetPixelColor(0, 0), Distinct(5, 0));
  imaging::Picture empty;
  EXPECT_EQ(empty.ConvertToDDB(*dc), nullptr);
}

}  // namespace

namespace {

// Scaling a large picture is split into bands on several threads; every band must sample the
// source exactly where one pass over the whole picture would.
TEST(ScalingBands, ALargeResizeEqualsOnePassOverThePicture) {
  auto src = platform::Image::Create(1601, 1203);
  ASSERT_TRUE(src);
  for (int y = 0; y < src->Height(); ++y)
    for (int x = 0; x < src->Width(); ++x)
      src->Row(y)[x] = uint32_t((x * 7 + y * 13) & 0xFF) << 16 | uint32_t((x ^ y) & 0xFF) << 8 |
                       uint32_t((x * y) & 0xFF);
  struct {
    int w, h;
    pixman_filter_t filter;
  } cases[] = {{1500, 1100, PIXMAN_FILTER_BILINEAR},
               {1999, 1501, PIXMAN_FILTER_BILINEAR},
               {1733, 977, PIXMAN_FILTER_NEAREST}};
  for (auto& c : cases) {
    auto reference = platform::Image::Create(c.w, c.h);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(src->Width()) / c.w),
                                pixman_double_to_fixed(double(src->Height()) / c.h));
    pixman_image_t* view = pixman_image_create_bits(PIXMAN_x8r8g8b8, src->Width(), src->Height(),
                                                    src->Bits(), src->Width() * 4);
    pixman_image_set_transform(view, &t);
    pixman_image_set_filter(view, c.filter, nullptr, 0);
    pixman_image_set_repeat(view, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, view, nullptr, reference->Pix(), 0, 0, 0, 0, 0, 0, c.w,
                             c.h);
    pixman_image_unref(view);
    auto banded = c.filter == PIXMAN_FILTER_NEAREST ? imaging::NearestImage(*src, c.w, c.h)
                                                    : imaging::ResampleImage(*src, c.w, c.h);
    ASSERT_TRUE(banded);
    int differing = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) differing += banded->Row(y)[x] != reference->Row(y)[x];
    EXPECT_EQ(differing, 0) << c.w << "x" << c.h;
  }
}

}  // namespace
