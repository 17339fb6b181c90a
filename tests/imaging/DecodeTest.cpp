// Loading: every format and variant, orientation, refusal of huge or broken files, the cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Fixtures.h"
#include "imaging/Imaging.h"
#include "imaging/PixbufDecoder.h"
#include "tests/support/TestSupport.h"

namespace {

using fixtures::Bmp;

int ChannelDistance(platform::Color a, platform::Color b) {
  int d = 0;
  for (int shift : {0, 8, 16}) {
    d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  }
  return d;
}

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging::ClearPictureCache(); }
  testsupport::TempDir dir;
};

TEST_F(DecodeTest, JpegQuartersKeepTheirColours) {
  const std::string path = dir.Write("q.jpg", fixtures::JpegBytes(64, 32, [](int x, int y) {
                                       return fixtures::Quarters(64, 32, x, y);
                                     }));
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  EXPECT_EQ(picture.GetWidth(), 64);
  EXPECT_EQ(picture.GetHeight(), 32);
  const struct {
    int x, y;
    platform::Color colour;
  } probes[] = {{4, 4, 0xFF0000}, {60, 4, 0x00FF00}, {4, 28, 0x0000FF}, {60, 28, 0xFFFFFF}};
  for (const auto& p : probes) {
    EXPECT_LE(ChannelDistance(picture.GetPixelColor(p.x, p.y), p.colour), 24)
        << "at " << p.x << "," << p.y;
  }
}

TEST_F(DecodeTest, JpegOrientationIsAppliedAtLoad) {
  const struct {
    int orientation;
    int width, height;
    int x, y;  // a corner of the upright picture
    platform::Color colour;
  } cases[] = {
      {1, 64, 32, 2, 2, 0xFF0000},   // stored upright: red stays top-left
      {6, 32, 64, 29, 2, 0xFF0000},  // turned a quarter clockwise: red goes top-right
      {3, 64, 32, 2, 2, 0xFFFFFF},   // turned half: white comes top-left
      {8, 32, 64, 2, 61, 0xFF0000},  // a quarter anticlockwise: red goes bottom-left
  };
  for (const auto& c : cases) {
    std::string name = std::to_string(c.orientation);
    name += ".jpg";
    const std::string path = dir.Write(
        name,
        fixtures::JpegBytes(
            64, 32, [](int x, int y) { return fixtures::Quarters(64, 32, x, y); }, c.orientation));
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(path), 1);
    EXPECT_EQ(picture.GetWidth(), c.width) << "orientation " << c.orientation;
    EXPECT_EQ(picture.GetHeight(), c.height) << "orientation " << c.orientation;
    EXPECT_LE(ChannelDistance(picture.GetPixelColor(c.x, c.y), c.colour), 24)
        << "orientation " << c.orientation;
    // A scaled decode must be turned the same way.
    imaging::Picture small;
    ASSERT_EQ(small.Load(path), 1);
    ASSERT_TRUE(small.Resample(c.width / 8, c.height / 8));
    EXPECT_LE(ChannelDistance(small.GetPixelColor(c.x / 8, c.y / 8), c.colour), 40)
        << "scaled, orientation " << c.orientation;
  }
}

// TIFF, PNG and WebP carry the same eight forms as JPEG. A TIFF's "rotate 90" came out mirrored:
// the TIFF loader mirrors such pictures itself and leaves the quarter turn to its caller.
TEST_F(DecodeTest, OrientationIsAppliedForTiffPngAndWebpToo) {
  constexpr platform::Color R = 0xFF0000, G = 0x008000, B = 0x0000FF, W = 0xFFFFFF;
  const struct {
    int orientation;
    platform::Color topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {1, R, G, B, W}, {2, G, R, W, B}, {3, W, B, G, R}, {4, B, W, R, G},
      {5, R, B, G, W}, {6, B, R, W, G}, {7, W, G, B, R}, {8, G, W, R, B},
  };
  auto stored = fixtures::MakeImage(64, 32, [](int x, int y) {
    platform::Color c = fixtures::Quarters(64, 32, x, y);
    return c == 0x00FF00 ? G : c;
  });
  for (const auto& c : cases) {
    for (const std::string format : {"tif", "png", "webp"}) {
      const std::string name = std::to_string(c.orientation) + "." + format;
      SCOPED_TRACE(name);
      const std::string exif = fixtures::ExifBlock(c.orientation);
      const std::string bytes = format == "tif"   ? fixtures::TiffBytes(*stored, c.orientation)
                                : format == "png" ? fixtures::PngWithExif(*stored, exif)
                                                  : fixtures::QuartersWebpWithExif(exif);
      imaging::Picture picture;
      ASSERT_EQ(picture.Load(dir.Write(name, bytes)), 1);
      const bool swapped = c.orientation >= 5;
      ASSERT_EQ(picture.GetWidth(), swapped ? 32 : 64);
      ASSERT_EQ(picture.GetHeight(), swapped ? 64 : 32);
      const int r = picture.GetWidth() - 3, b = picture.GetHeight() - 3;
      EXPECT_EQ(picture.GetPixelColor(2, 2), c.topLeft);
      EXPECT_EQ(picture.GetPixelColor(r, 2), c.topRight);
      EXPECT_EQ(picture.GetPixelColor(2, b), c.bottomLeft);
      EXPECT_EQ(picture.GetPixelColor(r, b), c.bottomRight);
    }
  }
}

TEST_F(DecodeTest, GifFirstFrameKeepsTheTransparentIndexColour) {
  const std::vector<platform::Color> palette{0x00FF00, 0xFF0000, 0x0000FF};
  const std::string path =
      dir.Write("t.gif", fixtures::GifBytes(
                             10, 6, palette, [](int x, int y) { return (x + y) % 3; }, 0));
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  ASSERT_EQ(picture.GetWidth(), 10);
  ASSERT_EQ(picture.GetHeight(), 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      ASSERT_EQ(picture.GetPixelColor(x, y), palette[size_t((x + y) % 3)]) << x << "," << y;
    }
  }
}

TEST_F(DecodeTest, EveryBmpVariantDecodesExactly) {
  const struct {
    Bmp kind;
    const char* name;
  } cases[] = {
      {Bmp::Bits1, "1-bit"},   {Bmp::Bits4, "4-bit"},   {Bmp::Bits8, "8-bit"},
      {Bmp::Rle8, "RLE8"},     {Bmp::Bits16, "16-bit"}, {Bmp::Bits16Fields565, "16-bit 565 fields"},
      {Bmp::Bits24, "24-bit"}, {Bmp::Bits32, "32-bit"}, {Bmp::TopDown24, "top-down 24-bit"}};
  constexpr int kW = 13, kH = 5;  // odd sizes exercise the row padding
  for (const auto& c : cases) {
    const std::string path =
        dir.Write(std::string("v") + c.name + ".bmp", fixtures::BmpBytes(c.kind, kW, kH));
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(path), 1) << c.name;
    ASSERT_EQ(picture.GetWidth(), kW) << c.name;
    ASSERT_EQ(picture.GetHeight(), kH) << c.name;
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x)
        wrong += picture.GetPixelColor(x, y) != fixtures::BmpExpected(c.kind, x, y);
    }
    EXPECT_EQ(wrong, 0) << c.name << ": pixels decoded wrongly; (0,0) is " << std::hex
                        << picture.GetPixelColor(0, 0) << " not "
                        << fixtures::BmpExpected(c.kind, 0, 0);
  }
}

TEST_F(DecodeTest, PngDecodesExactly) {
  auto image =
      fixtures::MakeImage(17, 9, [](int x, int y) { return platform::RGB(x * 15, y * 28, 99); });
  const std::string path = dir.Write("p.png", fixtures::PngBytes(*image));
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  ASSERT_EQ(picture.GetWidth(), 17);
  ASSERT_EQ(picture.GetHeight(), 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 17; ++x) ASSERT_EQ(picture.GetPixelColor(x, y), image->PixelColor(x, y));
  }
}

TEST_F(DecodeTest, HugeHeadersAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"huge.jpg", fixtures::HugeJpeg(65000, 65000)},
               {"huge.png", fixtures::HugePng(100000, 100000)},
               {"huge.gif", fixtures::HugeGif(65535, 65535)}};
  for (const auto& c : cases) {
    imaging::Picture picture;
    EXPECT_EQ(picture.Load(dir.Write(c.name, c.bytes)), 0) << c.name;
    EXPECT_EQ(picture.GetWidth(), 0) << c.name;
    EXPECT_EQ(picture.GetHeight(), 0) << c.name;
    EXPECT_EQ(picture.Pixels(), nullptr) << c.name;
    EXPECT_FALSE(picture.Resample(64, 48)) << c.name;
  }
}

// Tiny files whose headers promise a canvas of more than 64 megapixels (but less than the
// drawing layer's own limit) are refused from the header; without the budget each of them took
// a gigabyte or more. Pictures of legitimate size, however odd their shape, still load.
TEST_F(DecodeTest, DecodedCanvasesAreHeldToTheBudget) {
  auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v) + le16(v >> 16); };
  // 35 bytes: a 16000 x 16000 logical screen around a 1 x 1 frame.
  auto gif = [&](int width, int height) {
    return "GIF89a" + le16(width) + le16(height) + std::string("\x80\0\0", 3) +
           std::string("\0\0\0\xFF\xFF\xFF", 6) + "," + le32(0) + le16(1) + le16(1) +
           std::string("\0\x02\x02\x4C\x01\0;", 7);
  };
  // A 24-bit BMP header and no pixels.
  auto bmp = [&](uint32_t infoSize, int width, int height, uint32_t colours = 0) {
    return "BM" + le32(54) + le32(0) + le32(54) + le32(infoSize) + le32(uint32_t(width)) +
           le32(uint32_t(height)) + le16(1) + le16(colours ? 8 : 24) + std::string(16, '\0') +
           le32(colours) + le32(0);
  };
  ASSERT_EQ(gif(16000, 16000).size(), 35u);
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"screen.gif", gif(16000, 16000)},
      {"frame.gif", fixtures::HugeGif(9000, 9000)},
      {"wide.bmp", bmp(40, 16000, 16000)},
      {"topdown.bmp", bmp(40, 12000, -12000)},
      // The loader would grow its header buffer to the size claimed.
      {"header.bmp", bmp(0x7FFFFFF0, 4, 4)},
      // Found by the picture fuzzer: the loader allocated 2.9 GB for the palette announced.
      {"palette.bmp", bmp(40, 12, 6, 0x138B7700)},
      {"png-named.bmp", fixtures::HugePng(12000, 12000)},
      // Within the pixels a decode may give, but the loader's canvas beside the picture made
      // from it would take 512 MB for a file of a few bytes.
      {"claims.png", fixtures::HugePng(8000, 8000)},
      // Formats without a header check of their own are refused when the loader reports the size.
      {"big.ppm", "P6\n16000 16000\n255\n" + std::string(48, '\x7F')},
  };
  for (const auto& c : refused) {
    imaging::Picture picture;
    EXPECT_EQ(picture.Load(dir.Write(c.name, c.bytes)), 0) << c.name;
    EXPECT_EQ(picture.Pixels(), nullptr) << c.name;
  }
  // Refused from its header, before any loader allocates its canvas.
  imaging::SourceFile claims;
  int claimedWidth = 0, claimedHeight = 0;
  ASSERT_TRUE(claims.Open(dir.Write("claims.png", fixtures::HugePng(8000, 8000))));
  EXPECT_FALSE(imaging::ReadPixbufHeader(claims, claimedWidth, claimedHeight));

  // A JPEG keeps its deferred, scaled decode: 12000 x 12000 decodes at 1/8 for a small target,
  // but its full size is more than a decode may hold.
  imaging::Picture jpeg;
  ASSERT_EQ(jpeg.Load(dir.Write("big.jpg", fixtures::HugeJpeg(12000, 12000))), 1);
  EXPECT_TRUE(jpeg.Resample(64, 48));
  imaging::Picture full;
  ASSERT_EQ(full.Load(dir.Write("big2.jpg", fixtures::HugeJpeg(12000, 12000))), 1);
  EXPECT_EQ(full.Pixels(), nullptr);

  const struct {
    const char* name;
    std::string bytes;
    int width, height;
  } loaded[] = {
      {"long.gif", gif(20000, 3), 20000, 3},
      {"tall.bmp", fixtures::BmpBytes(Bmp::Bits24, 1, 9000), 1, 9000},
      {"small.ppm", "P6\n2 1\n255\n" + std::string("\xFF\0\0\0\0\xFF", 6), 2, 1},
  };
  for (const auto& c : loaded) {
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(dir.Write(c.name, c.bytes)), 1) << c.name;
    EXPECT_EQ(picture.GetWidth(), c.width) << c.name;
    EXPECT_EQ(picture.GetHeight(), c.height) << c.name;
    EXPECT_NE(picture.Pixels(), nullptr) << c.name;
  }
}

// A progressive file holds all its coefficients while it decodes. When they outweigh the
// whole cache, the cache's decodes go first, and their buffers go back to the system rather
// than wait in the pool of freed buffers on top of the coefficients.
TEST_F(DecodeTest, AProgressiveDecodeStartsWithoutTheDecodesItDrops) {
  // The cache's bound comes back for the tests after this one, whatever fails here.
  struct Bound {
    size_t before = imaging::PictureCache::Instance().Limit();
    ~Bound() { imaging::PictureCache::Instance().SetLimit(before); }
  } bound;
  imaging::PictureCache::Instance().SetLimit(size_t(3) << 20);
  const auto pattern = [](int x, int y) { return platform::RGB(uint8_t(x), uint8_t(y), 7); };
  {
    imaging::Picture earlier;
    ASSERT_EQ(earlier.Load(dir.Write("a.jpg", fixtures::JpegBytes(1024, 768, pattern))), 1);
    ASSERT_NE(earlier.Pixels(), nullptr);
  }
  ASSERT_GT(imaging::PictureCache::Instance().Bytes(), size_t(0)) << "the earlier decode is kept";
  // 1500 x 1500 in 4:2:0 holds 6.75 MB of coefficients, more than the cache's 3 MB.
  fixtures::JpegLayout layout;
  layout.progressive = true;
  imaging::Picture large;
  ASSERT_EQ(large.Load(dir.Write("p.jpg", fixtures::JpegBytes(1500, 1500, pattern, layout))), 1);
  ASSERT_NE(large.Pixels(), nullptr);
  EXPECT_EQ(platform::Image::PooledBytes(), size_t(0));
}

TEST_F(DecodeTest, BrokenFilesGiveNothing) {
  const std::string jpeg = fixtures::JpegBytes(64, 48, [](int x, int) { return x * 0x030201u; });
  auto png = fixtures::MakeImage(20, 20, [](int x, int y) { return platform::RGB(x, y, 7); });
  std::filesystem::create_directory(dir.Path() / "folder.jpg");
  std::filesystem::create_symlink(dir.Path() / "missing.jpg", dir.Path() / "dangling.jpg");
  const struct {
    std::string path;
  } cases[] = {
      {dir.Write("empty.jpg", "")},
      {dir.Write("text.jpg", "this is not a picture at all\n")},
      {dir.Write("text.bmp", "BM but not really a bitmap")},
      {dir.Write("head.jpg", jpeg.substr(0, 40))},
      {dir.Write("head.png", fixtures::PngBytes(*png).substr(0, 40))},
      {dir.Write("head.gif", fixtures::HugeGif(4, 4).substr(0, 8))},
      {(dir.Path() / "folder.jpg").string()},
      {(dir.Path() / "dangling.jpg").string()},
      {(dir.Path() / "nowhere.gif").string()},
  };
  for (const auto& c : cases) {
    imaging::Picture picture;
    EXPECT_EQ(picture.Load(c.path), 0) << c.path;
    EXPECT_EQ(picture.GetWidth(), 0) << c.path;
    EXPECT_EQ(picture.Pixels(), nullptr) << c.path;
    EXPECT_EQ(picture.GetPixelColor(0, 0), 0u) << c.path;
    EXPECT_FALSE(picture.Reverse()) << c.path;
  }
}

TEST_F(DecodeTest, JpegCutAfterItsHeaderStillGivesAPicture) {
  // Noise, so that the entropy-coded data is most of the file.
  const std::string jpeg = fixtures::JpegBytes(
      256, 192, [](int x, int y) { return uint32_t(x * 2654435761u ^ y * 40503u) & 0xFFFFFF; });
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(dir.Write("cut.jpg", jpeg.substr(0, jpeg.size() / 2))), 1);
  ASSERT_NE(picture.Pixels(), nullptr);
  EXPECT_EQ(picture.Pixels()->Width(), 256);
  EXPECT_TRUE(picture.Resample(32, 24));
}

TEST_F(DecodeTest, AReplacedFileIsDecodedAnew) {
  auto solid = [](platform::Color c) { return [c](int, int) { return c; }; };
  const std::string path = dir.Write("c.jpg", fixtures::JpegBytes(32, 32, solid(0xFF0000)));
  imaging::Picture first;
  ASSERT_EQ(first.Load(path), 1);
  ASSERT_LE(ChannelDistance(first.GetPixelColor(5, 5), 0xFF0000), 16);

  // Replaced by rename: a new inode.
  const std::string other = dir.Write("c2.jpg", fixtures::JpegBytes(32, 32, solid(0x0000FF)));
  std::filesystem::rename(other, path);
  imaging::Picture second;
  ASSERT_EQ(second.Load(path), 1);
  EXPECT_LE(ChannelDistance(second.GetPixelColor(5, 5), 0x0000FF), 16) << "stale cached pixels";

  // Rewritten in place with the same size: only the modification time tells.
  const std::string green = fixtures::JpegBytes(32, 32, solid(0x00FF00));
  const std::string blue = fixtures::JpegBytes(32, 32, solid(0x0000FF));
  ASSERT_EQ(green.size(), blue.size()) << "fixture: flat pictures should compress alike";
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(green.data(), 1, green.size(), f);
    std::fclose(f);
  }
  const timespec times[2] = {before.st_atim,
                             {before.st_mtim.tv_sec, (before.st_mtim.tv_nsec + 1) % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  imaging::Picture third;
  ASSERT_EQ(third.Load(path), 1);
  EXPECT_LE(ChannelDistance(third.GetPixelColor(5, 5), 0x00FF00), 16) << "stale cached pixels";

  std::filesystem::remove(path);
  imaging::Picture gone;
  EXPECT_EQ(gone.Load(path), 0) << "a deleted file must not come from the cache";
}

TEST_F(DecodeTest, MirroringAPictureLeavesTheCachedCopyAlone) {
  const std::string path = dir.Write("m.bmp", fixtures::BmpBytes(Bmp::Bits24, 8, 4));
  imaging::Picture a;
  ASSERT_EQ(a.Load(path), 1);
  ASSERT_TRUE(a.Reverse());
  ASSERT_TRUE(a.Flip());
  imaging::Picture b;
  ASSERT_EQ(b.Load(path), 1);
  EXPECT_EQ(b.GetPixelColor(0, 0), fixtures::BmpExpected(Bmp::Bits24, 0, 0));
  EXPECT_EQ(a.GetPixelColor(0, 0), fixtures::BmpExpected(Bmp::Bits24, 7, 3));
}

}  // namespace
