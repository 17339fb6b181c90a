// A large decode on the window thread gives way to input that closes the saver: the decode is
// abandoned, the picture counts as not loaded yet (not as broken), and a later load shows it.

#include <gtest/gtest.h>

#include <utility>

#include "Fixtures.h"
#include "imaging/Imaging.h"
#include "tests/platform/HeadlessFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platformtest;

// Ends waits on a key, as the full-screen saver's window does.
class ClosingWnd : public RecordingWnd {
 public:
  bool EndsWaits(uint32_t msg, WParam, LParam) override { return msg == WM_KEYDOWN; }
};

class InterruptedDecodeTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    imaging::ClearPictureCache();
    // Large enough that the decode consults the progress monitor many times.
    path = dir.Write("big.jpg", fixtures::JpegBytes(1600, 1200, [](int x, int y) {
                       return fixtures::Quarters(1600, 1200, x, y);
                     }));
  }
  void TearDown() override {
    imaging::ClearPictureCache();
    HeadlessTest::TearDown();
  }
  testsupport::TempDir dir;
  std::string path;
};

TEST_F(InterruptedDecodeTest, AKeyDuringTheDecodeAbandonsItAndTheNextLoadSucceeds) {
  ClosingWnd wnd;
  CreatePainted(wnd, {0, 0, 320, 240});
  // The key reaches the display while the window thread is busy decoding: only the decode's
  // own look at the display can see it.
  PressKey(wnd);
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1) << "the header reads before any pixel is decoded";
  EXPECT_FALSE(picture.Resample(400, 300));
  EXPECT_TRUE(picture.Interrupted());
  EXPECT_EQ(picture.GetWidth(), 1600) << "not broken: the picture keeps its size";
  EXPECT_EQ(picture.GetHeight(), 1200);

  // The loop dispatches the key as usual, and nothing is left that ends waits.
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_KEYDOWN), 1u);
  imaging::Picture again;
  ASSERT_EQ(again.Load(path), 1);
  ASSERT_TRUE(again.Resample(400, 300));
  EXPECT_FALSE(again.Interrupted());
  for (auto [x, y] : {std::pair{100, 75}, std::pair{300, 75}, std::pair{300, 225}}) {
    const platform::Color got = again.GetPixelColor(x, y),
                          want = fixtures::Quarters(400, 300, x, y);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 8) << x << "," << y;
  }
}

TEST_F(InterruptedDecodeTest, InputThatDoesNotEndWaitsLetsTheDecodeFinish) {
  RecordingWnd wnd;  // ends no waits, as the preview window
  CreatePainted(wnd, {0, 0, 320, 240});
  PressKey(wnd);
  imaging::Picture picture;
  ASSERT_EQ(picture.Load(path), 1);
  EXPECT_TRUE(picture.Resample(400, 300));
  EXPECT_FALSE(picture.Interrupted());
  ASSERT_TRUE(PumpMessages());
  EXPECT_EQ(wnd.Count(WM_KEYDOWN), 1u) << "the key read during the decode is still dispatched";
}

// A large photo decodes on several threads, in bands with restart markers or, without them,
// with its MCUs streamed from several threads; a progressive one has its scans decoded here.
// The key abandons all of them, and the picture then decodes whole.
TEST_F(InterruptedDecodeTest, AKeyAbandonsEveryKindOfLargeDecode) {
  fixtures::JpegLayout restarts, progressive;
  restarts.restartRows = 1;
  progressive.progressive = true;
  const struct {
    const char* name;
    fixtures::JpegLayout layout;
  } cases[] = {{"restart markers", restarts}, {"no markers", {}}, {"progressive", progressive}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string banded =
        dir.Write(std::string(c.name) + ".jpg",
                  fixtures::JpegBytes(
                      2400, 1800, [](int x, int y) { return fixtures::Quarters(2400, 1800, x, y); },
                      c.layout));
    ClosingWnd wnd;
    CreatePainted(wnd, {0, 0, 320, 240});
    PressKey(wnd);
    imaging::Picture picture;
    ASSERT_EQ(picture.Load(banded), 1);
    EXPECT_FALSE(picture.Resample(400, 300));
    EXPECT_TRUE(picture.Interrupted());
    EXPECT_EQ(picture.GetWidth(), 2400);

    ASSERT_TRUE(PumpMessages());
    imaging::Picture again;
    ASSERT_EQ(again.Load(banded), 1);
    ASSERT_TRUE(again.Resample(400, 300));
    EXPECT_FALSE(again.Interrupted());
    const platform::Color got = again.GetPixelColor(300, 225);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((got >> shift) & 0xFF), 0xFF, 8);
  }
}

}  // namespace
