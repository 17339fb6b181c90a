// A running show names its next picture to the decode-ahead worker, and the show's end (the
// StopAll that every close runs) makes the worker give that decode up at once.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "imaging/DecodeAhead.h"
#include "imaging/Imaging.h"
#include "tests/imaging/Fixtures.h"
#include "tests/show/ShowFixture.h"

namespace showtest {
namespace {

// Polls until pred holds; the bound only keeps a broken build from hanging.
bool WaitUntil(const std::function<bool()>& pred) {
  for (int i = 0; i < 30000 && !pred(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

class DecodeAheadShowTest : public ShowFixture {
 protected:
  void TearDown() override {
    imaging::AbandonDecodeAhead();
    EXPECT_TRUE(WaitUntil([] { return imaging::DecodeAheadBusyPath().empty(); }));
    imaging::ClearPictureCache();
    ShowFixture::TearDown();
  }
};

TEST_F(DecodeAheadShowTest, TheShowsEndAbandonsTheDecodeOfItsNextPicture) {
  imaging::SetDecodeAheadEnabled(true);
  imaging::ClearPictureCache();
  // Slide Show shows picture 1 first and names picture 0, a photo slow to decode, as its next.
  fixtures::JpegLayout progressive;
  progressive.progressive = true;
  const std::string slow = registry.Dir().Write(
      "pictures/a.jpg",
      fixtures::JpegBytes(
          3200, 2400,
          [](int x, int y) { return platform::Color((x * 7919 + y * 104729) & 0xFFFFFF); },
          progressive));
  registry.Dir().Write("pictures/b.jpg", fixtures::JpegBytes(64, 48, [](int x, int y) {
                         return fixtures::Quarters(64, 48, x, y);
                       }));
  WriteSettings(registry.Dir().Str() + "/pictures/", 2, 1);
  const imaging::DecodeAheadCounts before = imaging::DecodeAheadCountsSoFar();
  RecordingShow wnd;
  ASSERT_TRUE(CreateTopLevel(wnd));
  ASSERT_TRUE(WaitUntil([&] { return imaging::DecodeAheadBusyPath() == slow; }))
      << "the first slide named the next one";
  wnd.StopAll();
  ASSERT_TRUE(WaitUntil([] { return imaging::DecodeAheadBusyPath().empty(); }));
  EXPECT_EQ(imaging::DecodeAheadCountsSoFar().abandoned, before.abandoned + 1)
      << "the decode gave way rather than finishing";
  EXPECT_EQ(imaging::DecodeAheadCountsSoFar().prepared, before.prepared);
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace showtest
