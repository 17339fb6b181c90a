// The cache of fitted pictures: a second load of the same file at the same size shares the kept
// pixels without decoding, a changed file is resampled anew, and the bound evicts the least
// recently used.

#include "imaging/ResampledCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Fixtures.h"
#include "imaging/Imaging.h"
#include "tests/support/TestSupport.h"

namespace {

class ResampledCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { imaging::ClearPictureCache(); }
  void TearDown() override {
    imaging::ResampledCache::Instance().SetLimit(imaging::ResampledCache::LimitForScreen(0, 0));
    imaging::ClearPictureCache();
  }
  // A JPEG of one colour, put in place by a rename, so a rewrite is a new file.
  std::string Photo(const std::string& name, platform::Color colour, int w = 320, int h = 240) {
    const std::string tmp =
        dir.Write(name + ".tmp", fixtures::JpegBytes(w, h, [colour](int, int) { return colour; }));
    const std::string path = dir.Str() + "/" + name;
    std::filesystem::rename(tmp, path);
    return path;
  }
  testsupport::TempDir dir;
};

TEST_F(ResampledCacheTest, ASecondShowSharesTheKeptPixelsWithoutTheDecode) {
  const std::string path = dir.Write("p.jpg", fixtures::JpegBytes(320, 240, [](int x, int y) {
                                       return fixtures::Quarters(320, 240, x, y) ^ (x * y & 0x3F);
                                     }));
  imaging::Picture plain;
  ASSERT_EQ(plain.Load(path), 1);
  ASSERT_TRUE(plain.Resample(150, 112));
  imaging::ClearPictureCache();

  imaging::Picture first;
  ASSERT_EQ(first.Load(path), 1);
  ASSERT_TRUE(first.ResampleKept(150, 112));
  const platform::Image* kept = first.Pixels();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(first.GetWidth(), 150);
  EXPECT_EQ(first.GetHeight(), 112);
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 150; ++x)
      ASSERT_EQ(kept->Row(y)[x], plain.Pixels()->Row(y)[x])
          << "as Resample makes it, " << x << "," << y;
  imaging::SourceFile file;
  ASSERT_TRUE(file.Open(path));
  imaging::CachedPicture decode;
  EXPECT_FALSE(imaging::PictureCache::Instance().Find(path, file.Id(), decode))
      << "the larger decode leaves the picture cache";

  imaging::Picture second;
  ASSERT_EQ(second.Load(path), 1);
  ASSERT_TRUE(second.ResampleKept(150, 112));
  EXPECT_EQ(second.Pixels(), kept) << "the same pixels, not a new decode";
  EXPECT_FALSE(imaging::PictureCache::Instance().Find(path, file.Id(), decode))
      << "nothing was decoded";

  // A mirror works on a copy: the kept picture stays as it was.
  const platform::Color topLeft = second.GetPixelColor(0, 0);
  ASSERT_TRUE(second.Reverse());
  imaging::Picture third;
  ASSERT_EQ(third.Load(path), 1);
  ASSERT_TRUE(third.ResampleKept(150, 112));
  EXPECT_EQ(third.Pixels(), kept);
  EXPECT_EQ(third.GetPixelColor(0, 0), topLeft);

  imaging::Picture other;
  ASSERT_EQ(other.Load(path), 1);
  ASSERT_TRUE(other.ResampleKept(100, 75));
  EXPECT_NE(other.Pixels(), kept) << "another size is resampled";
  EXPECT_EQ(imaging::ResampledCache::Instance().Bytes(), size_t(100 * 75 * 4))
      << "and takes the place of the old size";
}

TEST_F(ResampledCacheTest, AChangedFileIsResampledAnew) {
  const std::string path = Photo("p.jpg", 0x2050C0);
  imaging::Picture before;
  ASSERT_EQ(before.Load(path), 1);
  ASSERT_TRUE(before.ResampleKept(160, 120));
  EXPECT_NEAR(int(before.GetPixelColor(80, 60) & 0xFF), 0xC0, 4);

  (void)Photo("p.jpg", 0xC05020);
  imaging::Picture after;
  ASSERT_EQ(after.Load(path), 1);
  ASSERT_TRUE(after.ResampleKept(160, 120));
  EXPECT_NEAR(int(after.GetPixelColor(80, 60) & 0xFF), 0x20, 4) << "the new file's colour";

  std::filesystem::remove(path);
  imaging::Picture gone;
  EXPECT_EQ(gone.Load(path), 0) << "a deleted file does not show from the cache";
}

TEST_F(ResampledCacheTest, TheBoundEvictsTheLeastRecentlyShown) {
  // Room for two 160 x 120 pictures.
  imaging::ResampledCache::Instance().SetLimit(2 * 160 * 120 * 4 + 100);
  const std::string a = Photo("a.jpg", 0x102030), b = Photo("b.jpg", 0x405060),
                    c = Photo("c.jpg", 0x708090);
  const platform::Image* kept[3] = {};
  int i = 0;
  for (const std::string& path : {a, b, a, c}) {
    imaging::Picture p;
    ASSERT_EQ(p.Load(path), 1);
    ASSERT_TRUE(p.ResampleKept(160, 120));
    if (path != a || !kept[0]) kept[i++] = p.Pixels();
  }
  EXPECT_LE(imaging::ResampledCache::Instance().Bytes(), size_t(2 * 160 * 120 * 4 + 100));
  auto idOf = [](const std::string& path) {
    imaging::SourceFile f;
    EXPECT_TRUE(f.Open(path));
    return f.Id();
  };
  auto& cache = imaging::ResampledCache::Instance();
  EXPECT_EQ(cache.Find(a, idOf(a), 160, 120).get(), kept[0]) << "a was shown again before c";
  EXPECT_EQ(cache.Find(b, idOf(b), 160, 120), nullptr) << "b was the least recently shown";
  EXPECT_EQ(cache.Find(c, idOf(c), 160, 120).get(), kept[2]);

  // A picture larger than the whole bound is shown but not kept.
  const std::string big = Photo("big.jpg", 0x808080, 640, 480);
  imaging::Picture p;
  ASSERT_EQ(p.Load(big), 1);
  ASSERT_TRUE(p.ResampleKept(400, 300));
  EXPECT_EQ(cache.Find(big, idOf(big), 400, 300), nullptr);
  EXPECT_EQ(cache.Find(c, idOf(c), 160, 120).get(), kept[2]) << "and evicts nothing";
}

TEST_F(ResampledCacheTest, RoomIsMadeBeforeAPictureForWhatItsStoreWouldEvict) {
  auto& cache = imaging::ResampledCache::Instance();
  const size_t one = 160 * 120 * 4;
  auto image = [] {
    return std::shared_ptr<const platform::Image>(platform::Image::Create(160, 120));
  };
  const imaging::FileId id{};
  const struct {
    const char* what;
    std::string path;  // of the picture on its way
    size_t bytes;
    bool aKept, bKept;  // a is the least recently stored
  } cases[] = {
      {"room for one more drops the oldest", "c", one, false, true},
      {"room that is there already drops nothing", "c", 100, true, true},
      {"room for two drops both", "c", 2 * one, false, false},
      {"another size of b takes b's place", "b", one, true, false},
      {"a picture the bound cannot keep drops nothing", "c", 3 * one, true, true},
  };
  for (const auto& c : cases) {
    cache.Clear();
    cache.SetLimit(2 * one + 100);
    cache.Store("a", id, image());
    cache.Store("b", id, image());
    cache.MakeRoom(c.path, c.bytes);
    EXPECT_EQ(cache.Find("a", id, 160, 120) != nullptr, c.aKept) << c.what;
    EXPECT_EQ(cache.Find("b", id, 160, 120) != nullptr, c.bKept) << c.what;
  }
}

}  // namespace
