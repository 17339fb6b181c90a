// The decode-ahead worker: it decodes what it is asked for into the cache, spares the picture a
// style still comes back to, gives way to a close at once, and a window thread's load of the
// file it decodes waits for that decode instead of making its own.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Fixtures.h"
#include "imaging/DecodeAhead.h"
#include "imaging/Imaging.h"
#include "imaging/PictureCache.h"
#include "tests/platform/HeadlessFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platformtest;

// Ends waits on a key, as the full-screen saver's window does.
class ClosingWnd : public RecordingWnd {
 public:
  bool EndsWaits(uint32_t msg, WParam, LParam) override { return msg == WM_KEYDOWN; }
};

// Polls until pred holds; the bound only keeps a broken build from hanging.
bool WaitUntil(const std::function<bool()>& pred) {
  for (int i = 0; i < 30000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

imaging::AheadPlan FullSize() {
  return [](int w, int h) { return imaging::AheadNeed{w, h, false}; };
}

class DecodeAheadTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    imaging::SetDecodeAheadEnabled(true);
    imaging::ClearPictureCache();
    before = imaging::DecodeAheadCountsSoFar();
  }
  void TearDown() override {
    imaging::AbandonDecodeAhead();
    EXPECT_TRUE(WaitUntil([] { return imaging::DecodeAheadBusyPath().empty(); }));
    imaging::ClearPictureCache();
    imaging::PictureCache::Instance().SetLimit(0);
    HeadlessTest::TearDown();
  }
  // A progressive photo-sized JPEG, whose full decode takes long enough to be caught at.
  std::string SlowJpeg(const std::string& name) {
    fixtures::JpegLayout layout;
    layout.progressive = true;
    return dir.Write(
        name, fixtures::JpegBytes(
                  3200, 2400,
                  [](int x, int y) { return platform::Color((x * 7919 + y * 104729) & 0xFFFFFF); },
                  layout));
  }
  std::string SmallJpeg(const std::string& name, int w, int h) {
    return dir.Write(name, fixtures::JpegBytes(w, h, [w, h](int x, int y) {
                       return fixtures::Quarters(w, h, x, y);
                     }));
  }
  static bool Cached(const std::string& path) {
    imaging::SourceFile file;
    imaging::CachedPicture entry;
    return file.Open(path) && imaging::PictureCache::Instance().Find(path, file.Id(), entry);
  }
  imaging::DecodeAheadCounts Now() const { return imaging::DecodeAheadCountsSoFar(); }

  testsupport::TempDir dir;
  imaging::DecodeAheadCounts before;
};

TEST_F(DecodeAheadTest, AbandoningEndsTheWorkersDecodeAndKeepsNothing) {
  const std::string path = SlowJpeg("slow.jpg");
  imaging::DecodeAhead(this, path, FullSize());
  ASSERT_TRUE(WaitUntil([&] { return imaging::DecodeAheadBusyPath() == path; }));
  imaging::AbandonDecodeAhead();
  ASSERT_TRUE(WaitUntil([] { return imaging::DecodeAheadBusyPath().empty(); }));
  EXPECT_EQ(Now().abandoned, before.abandoned + 1) << "the decode gave way, it did not finish";
  EXPECT_EQ(Now().prepared, before.prepared);
  EXPECT_FALSE(Cached(path));
}

TEST_F(DecodeAheadTest, OneShowsEndLeavesTheOtherShowsOfTheProcessTheirDecodes) {
  const void* other = &before;  // a host's second monitor in the same process
  const std::string slow = SlowJpeg("slow.jpg");
  const std::string mine = SmallJpeg("mine.jpg", 64, 48);
  imaging::DecodeAhead(other, slow, FullSize());
  ASSERT_TRUE(WaitUntil([&] { return imaging::DecodeAheadBusyPath() == slow; }));
  imaging::DecodeAhead(this, mine, FullSize());
  imaging::AbandonDecodeAhead(this);
  ASSERT_TRUE(WaitUntil([&] { return Now().prepared == before.prepared + 1; }));
  EXPECT_TRUE(Cached(slow)) << "the other show's decode went on";
  EXPECT_EQ(Now().abandoned, before.abandoned);
  imaging::DecodeAhead(other, slow, FullSize());  // a request after it, to know mine is gone
  ASSERT_TRUE(WaitUntil([&] { return Now().alreadyCached == before.alreadyCached + 1; }));
  EXPECT_FALSE(Cached(mine)) << "this show's waiting request went with it";
}

TEST_F(DecodeAheadTest, AWindowThreadLoadWaitsForTheWorkersDecodeOfTheSameFile) {
  RecordingWnd wnd;
  CreatePainted(wnd, {0, 0, 320, 240});
  const std::string path = SlowJpeg("slow.jpg");
  imaging::DecodeAhead(this, path, FullSize());
  ASSERT_TRUE(WaitUntil([&] { return imaging::DecodeAheadBusyPath() == path; }));
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  ASSERT_NE(picture.Pixels(), nullptr);
  EXPECT_EQ(picture.Pixels()->Width(), 3200) << "the worker's full-size decode";
  EXPECT_EQ(Now().awaited, before.awaited + 1);
  EXPECT_EQ(Now().offWindowThread, before.offWindowThread) << "decoded once, by the worker";
  EXPECT_EQ(Now().prepared, before.prepared + 1);
}

TEST_F(DecodeAheadTest, AKeyEndsAWindowThreadsWaitForTheWorker) {
  ClosingWnd wnd;
  CreatePainted(wnd, {0, 0, 320, 240});
  const std::string path = SlowJpeg("slow.jpg");
  imaging::DecodeAhead(this, path, FullSize());
  ASSERT_TRUE(WaitUntil([&] { return imaging::DecodeAheadBusyPath() == path; }));
  PressKey(wnd);
  imaging::Picture picture;
  EXPECT_EQ(picture.Load(path), 0) << "the load gives way to the close";
  EXPECT_TRUE(picture.Interrupted()) << "and the file is not at fault";
  EXPECT_EQ(Now().awaited, before.awaited + 1);
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_KEYDOWN), 1u) << "the key is still dispatched";
}

TEST_F(DecodeAheadTest, TheWorkersDecodeSparesThePictureTheStyleComesBackTo) {
  // Two 400 x 300 decodes are 960,000 bytes: more than the bound, within twice it.
  imaging::PictureCache::Instance().SetLimit(600'000);
  const std::string current = SmallJpeg("current.jpg", 400, 300);
  const std::string next = SmallJpeg("next.jpg", 400, 300);
  imaging::Picture shown;
  ASSERT_EQ(shown.Load(current), 1);
  ASSERT_NE(shown.Pixels(), nullptr);
  imaging::DecodeAhead(this, next, FullSize(), current);
  ASSERT_TRUE(WaitUntil([&] { return Now().prepared == before.prepared + 1; }));
  EXPECT_TRUE(Cached(current)) << "the style's current picture stays";
  EXPECT_TRUE(Cached(next));

  // A third that does not fit beside the kept one is left to the style's own load.
  const std::string third = SmallJpeg("third.jpg", 800, 600);
  imaging::DecodeAhead(this, third, FullSize(), next);
  ASSERT_TRUE(WaitUntil([&] { return Now().leftToStyle == before.leftToStyle + 1; }));
  EXPECT_TRUE(Cached(next));
  EXPECT_FALSE(Cached(third));
}

TEST_F(DecodeAheadTest, APictureDecodedAheadStaysUntilAStyleHasFoundIt) {
  // Tunnel's steps store halvings of the current picture; without this they pushed the next
  // picture out, and the lap change decoded it again on the window thread's time.
  imaging::PictureCache::Instance().SetLimit(600'000);
  const std::string next = SmallJpeg("next.jpg", 400, 300);
  imaging::DecodeAhead(this, next, FullSize());
  ASSERT_TRUE(WaitUntil([&] { return Now().prepared == before.prepared + 1; }));
  for (const char* name : {"a.jpg", "b.jpg"}) {
    imaging::Picture shown;
    ASSERT_EQ(shown.Load(SmallJpeg(name, 200, 150)), 1);
    ASSERT_NE(shown.Pixels(), nullptr);
  }
  EXPECT_TRUE(Cached(next)) << "spared while the cache is within twice its bound";
  // Found once, it is an ordinary entry again.
  imaging::Picture shown;
  ASSERT_EQ(shown.Load(SmallJpeg("c.jpg", 400, 300)), 1);
  ASSERT_NE(shown.Pixels(), nullptr);
  EXPECT_FALSE(Cached(next));
}

TEST_F(DecodeAheadTest, AProgressiveDecodeAheadDropsTheCacheButThePictureTheStyleComesBackTo) {
  // The decoder drops the cache before a progressive decode whose coefficients outgrow its
  // bound; on the worker the style's current picture stays.
  imaging::PictureCache::Instance().SetLimit(500'000);
  const std::string current = SmallJpeg("current.jpg", 400, 300);
  const std::string other = SmallJpeg("other.jpg", 64, 48);
  fixtures::JpegLayout layout;
  layout.progressive = true;
  const std::string next = dir.Write(
      "next.jpg",
      fixtures::JpegBytes(
          2400, 1800, [](int x, int y) { return fixtures::Quarters(2400, 1800, x, y); }, layout));
  for (const std::string& path : {other, current}) {
    imaging::Picture shown;
    ASSERT_EQ(shown.Load(path), 1);
    ASSERT_NE(shown.Pixels(), nullptr);
  }
  ASSERT_TRUE(Cached(other));
  imaging::DecodeAhead(
      this, next,
      [](int, int) {
        return imaging::AheadNeed{200, 150, false};
      },
      current);
  ASSERT_TRUE(WaitUntil([&] { return Now().prepared == before.prepared + 1; }));
  EXPECT_TRUE(Cached(next));
  EXPECT_TRUE(Cached(current)) << "the style's current picture survived the clearing";
  EXPECT_FALSE(Cached(other)) << "the decoder cleared the rest, as it does for any decode";
}

TEST_F(DecodeAheadTest, ANewerRequestOfAShowReplacesItsWaitingOne) {
  const std::string slow = SlowJpeg("slow.jpg");
  imaging::DecodeAhead(&before, slow, FullSize());  // another show keeps the worker busy
  ASSERT_TRUE(WaitUntil([&] { return imaging::DecodeAheadBusyPath() == slow; }));
  const std::string first = SmallJpeg("first.jpg", 64, 48);
  const std::string second = SmallJpeg("second.jpg", 64, 48);
  imaging::DecodeAhead(this, first, FullSize());
  imaging::DecodeAhead(this, second, FullSize());
  ASSERT_TRUE(WaitUntil([&] { return Now().prepared == before.prepared + 2; }));
  EXPECT_TRUE(Cached(second));
  EXPECT_FALSE(Cached(first)) << "the show's older guess was dropped unread";
}

}  // namespace
