// The device context's primitives: clipping on entry, blits, masked drawing and saved states.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DC.h"

namespace platformtest {
namespace {

using namespace platform;

constexpr Color kRed = 0xFF0000;
constexpr Color kGreen = 0x00FF00;

// The bounding box of the pixels of colour c, or an empty rect.
Rect Where(const Image& image, Color c) {
  Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  bool any = false;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      if (image.PixelColor(x, y) == c) {
        any = true;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
      }
  return any ? box : Rect{};
}

// Pixels the display reads after a present (shared memory) are not drawn over before the fence
// says it is done: the fence runs once before the first write after each present, while the
// pixels still hold what was presented, and once more when the presenter goes.
TEST(DCTest, TheFirstWriteAfterAPresentWaitsForTheFence) {
  std::shared_ptr<Surface> surface = Surface::Create(Image::Create(16, 16));
  ASSERT_TRUE(surface);
  std::vector<std::string> seen;
  surface->SetPresenter(
      [&](const Image& pixels, const Rect&) {
        seen.push_back("present " + std::to_string(pixels.PixelColor(1, 1)));
      },
      [&] { seen.push_back("fence " + std::to_string(surface->Pixels().PixelColor(1, 1))); });
  DC dc(surface);
  dc.FillSolidRect(0, 0, 4, 4, kRed);
  dc.FillSolidRect(0, 0, 4, 4, kGreen);
  EXPECT_TRUE(seen.empty()) << "nothing presented yet, nothing to wait for";
  dc.Present({0, 0, 4, 4});
  dc.FillSolidRect(0, 0, 4, 4, kRed);
  dc.FillSolidRect(8, 8, 2, 2, kRed);
  dc.Present({0, 0, 16, 16});
  dc.Present({0, 0, 16, 16});
  surface->SetPresenter(nullptr);
  dc.FillSolidRect(0, 0, 4, 4, kGreen);
  const std::vector<std::string> want = {
      "present " + std::to_string(kGreen), "fence " + std::to_string(kGreen),
      "present " + std::to_string(kRed), "present " + std::to_string(kRed),
      "fence " + std::to_string(kRed)};
  EXPECT_EQ(seen, want);
}

TEST(DCTest, FillSolidRectStaysInsideClipAndSurface) {
  struct Case {
    const char* name;
    Rect clip;
    Rect fill;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {"inside", {0, 0, 50, 40}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"cut by clip", {10, 10, 20, 20}, {0, 0, 50, 40}, {10, 10, 20, 20}},
      {"negative origin", {0, 0, 50, 40}, {-5, -5, 3, 4}, {0, 0, 3, 4}},
      {"past the surface", {0, 0, 100, 100}, {45, 35, 80, 80}, {45, 35, 50, 40}},
      {"outside the clip", {0, 0, 10, 10}, {20, 20, 30, 30}, {}},
      {"empty", {0, 0, 50, 40}, {5, 5, 5, 20}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = Surface::Create(50, 40);
    ASSERT_TRUE(surface);
    DC dc(surface, Region(c.clip));
    dc.FillSolidRect(c.fill, kRed);
    EXPECT_EQ(Where(surface->Pixels(), kRed), c.expected);
  }
}

TEST(DCTest, BitBltCopiesBetweenMemoryAndSurfaceWithinTheClip) {
  auto memory = DC::CreateMemory(20, 20);
  ASSERT_TRUE(memory);
  memory->FillSolidRect(5, 5, 10, 10, kGreen);
  auto surface = Surface::Create(60, 60);
  DC target(surface, Region(Rect{0, 0, 30, 60}));
  // Source (5,5)-(15,15) lands at (25,30)-(35,40); the clip keeps x < 30.
  target.BitBlt(20, 25, 20, 20, *memory, 0, 0);
  EXPECT_EQ(Where(surface->Pixels(), kGreen), (Rect{25, 30, 30, 40}));
  // And back: from the surface into a second memory DC at an offset.
  auto back = DC::CreateMemory(20, 20);
  back->BitBlt(0, 0, 20, 20, target, 20, 25);
  EXPECT_EQ(Where(back->GetSurface()->Pixels(), kGreen), (Rect{5, 5, 10, 15}));
}

TEST(DCTest, BitBltWithinOneSurfaceHandlesOverlap) {
  auto memory = DC::CreateMemory(30, 1);
  for (int x = 0; x < 10; ++x) memory->FillSolidRect(x, 0, 1, 1, Color(x + 1));
  memory->BitBlt(3, 0, 10, 1, *memory, 0, 0);
  const Image& px = memory->GetSurface()->Pixels();
  for (int x = 0; x < 10; ++x) EXPECT_EQ(px.PixelColor(x + 3, 0), Color(x + 1)) << x;
}

TEST(DCTest, DrawImageMaskedCopiesWhereTheMaskIsFullAndKeepsWhereItIsEmpty) {
  auto picture = Image::Create(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) picture->Row(y)[x] = kGreen;
  uint8_t maskBits[2][4] = {{255, 0, 255, 0}, {0, 255, 0, 255}};
  pixman_image_t* mask =
      pixman_image_create_bits(PIXMAN_a8, 4, 2, reinterpret_cast<uint32_t*>(maskBits), 4);
  ASSERT_TRUE(mask);
  auto surface = Surface::Create(10, 10);
  DC dc(surface);
  dc.FillSolidRect(0, 0, 10, 10, kRed);
  dc.DrawImageMasked(*picture, picture->Bounds(), {3, 4}, mask, {0, 0});
  pixman_image_unref(mask);
  const Image& px = surface->Pixels();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(px.PixelColor(3 + x, 4 + y), maskBits[y][x] ? kGreen : kRed) << x << "," << y;
  EXPECT_EQ(px.PixelColor(2, 4), kRed);
  EXPECT_EQ(px.PixelColor(7, 4), kRed);
}

TEST(DCTest, RestoreDcBringsBackColoursModeAndClip) {
  auto surface = Surface::Create(20, 20);
  DC dc(surface);
  dc.SetTextColor(kRed);
  int first = dc.SaveDC();
  dc.SetTextColor(kGreen);
  dc.SetBkMode(BkMode::Transparent);
  dc.IntersectClipRect({0, 0, 5, 5});
  dc.SaveDC();
  dc.SetBkColor(0x123456);
  ASSERT_TRUE(dc.RestoreDC(-1));
  EXPECT_EQ(dc.GetBkColor(), 0xFFFFFFu);
  EXPECT_EQ(dc.GetTextColor(), kGreen);
  ASSERT_TRUE(dc.RestoreDC(first));
  EXPECT_EQ(dc.GetTextColor(), kRed);
  EXPECT_EQ(dc.GetBkMode(), BkMode::Opaque);
  EXPECT_EQ(dc.Clip().Bounds(), (Rect{0, 0, 20, 20}));
  EXPECT_FALSE(dc.RestoreDC(-1)) << "nothing is saved any more";
  EXPECT_FALSE(dc.RestoreDC(5));
  dc.FillSolidRect(0, 0, 20, 20, kRed);
  EXPECT_EQ(Where(surface->Pixels(), kRed), (Rect{0, 0, 20, 20}));
}

}  // namespace
}  // namespace platformtest
