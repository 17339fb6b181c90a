// Resizing and mirroring, and that a scaled JPEG decode looks like a full one after Resample.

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

TEST_F(OperationsTest, ScaledJpegDecodeMatchesAFullDecode) {
  auto smooth = [](int x, int y) {
    return platform::RGB(uint8_t(128 + 100 * std::sin(x / 40.0)), uint8_t(y * 255 / 383),
                         uint8_t(128 + 100 * std::cos((x + y) / 60.0)));
  };
  const std::string path = dir.Write("g.jpg", fixtures::JpegBytes(512, 384, smooth));
  for (auto size : {std::pair{64, 48}, std::pair{100, 75}, std::pair{300, 225}}) {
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
    EXPECT_LT(total / (size.first * size.second * 3), 3.0) << size.first << "x" << size.second;
    EXPECT_LT(worst, 32) << size.first << "x" << size.second;
  }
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
