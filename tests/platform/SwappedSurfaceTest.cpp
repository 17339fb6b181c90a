// A window surface whose display holds each presented buffer until the next present (as a
// Wayland compositor does): the surface moves its pixels between two buffers and copies in
// lazily what the buffer it moves to lacks. Whatever is drawn, every present must show exactly
// what a plain surface shows after the same drawing, and a buffer the display holds must never
// be drawn into.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/DC.h"

namespace platformtest {
namespace {

using namespace platform;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Two buffers and a display that shows one of them from its present to the next one.
class TwoBufferDisplay {
 public:
  TwoBufferDisplay() {
    for (int i = 0; i < 2; ++i) {
      auto memory = std::shared_ptr<uint32_t[]>(new uint32_t[size_t(kWidth) * kHeight]());
      pixels_[i] = memory.get();
      keep_[i] = memory;
    }
    // The second buffer has never been drawn: it lacks everything.
    missing_[1] = Region(Rect{0, 0, kWidth, kHeight});
  }

  std::shared_ptr<Surface> MakeSurface() {
    auto surface = Surface::Create(Image::Wrap(kWidth, kHeight, pixels_[0], keep_[0]));
    if (!surface) return nullptr;
    Surface* raw = surface.get();
    surface->SetPresenter([this](const Image&, const Rect& r) { damage_.Unite(r); },
                          [] { ADD_FAILURE() << "a swapping surface needs no fence"; });
    surface->SetSwapper(
        [this](Image& pixels, Region& stale, std::shared_ptr<const Image>& current) {
          EXPECT_EQ(pixels.Bits(), pixels_[drawing_]) << "the surface draws where it was put";
          const int other = 1 - drawing_;
          current = Image::Wrap(kWidth, kHeight, pixels_[drawing_], keep_[drawing_]);
          if (!pixels.Rebind(pixels_[other], keep_[other])) return false;
          stale = missing_[other];
          missing_[other].Clear();
          drawing_ = other;
          return true;
        },
        [this, raw] {
          // What the display shows from now on, and a copy to check it is left alone.
          missing_[1 - drawing_].Unite(damage_);
          damage_.Clear();
          CheckShownUntouched();
          shown_ = drawing_;
          shownCopy_ = raw->Pixels().Clone();
        });
    return surface;
  }

  // The buffer the display holds still has the pixels it was presented with.
  void CheckShownUntouched() const {
    if (shown_ < 0 || shown_ == drawing_) return;
    EXPECT_EQ(std::memcmp(pixels_[shown_], shownCopy_->Bits(), shownCopy_->ByteSize()), 0)
        << "the buffer on the display was drawn into";
  }

  const Image& Shown() const { return *shownCopy_; }
  bool AnyShown() const { return shownCopy_ != nullptr; }

 private:
  uint32_t* pixels_[2];
  std::shared_ptr<void> keep_[2];
  Region missing_[2];
  Region damage_;
  int drawing_ = 0;
  int shown_ = -1;
  std::unique_ptr<Image> shownCopy_;
};

std::unique_ptr<Image> Gradient(int w, int h, uint32_t seed) {
  auto image = Image::Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image->Row(y)[x] = (seed * 2654435761u) ^ uint32_t(x * 977 + y * 131);
  return image;
}

using Step = std::function<void(DC&)>;

struct Case {
  const char* name;
  // Frames: each is drawn, then presented (its DC's dirty box, or the whole window).
  std::vector<std::vector<Step>> frames;
};

Step Fill(Rect r, Color c) {
  return [=](DC& dc) { dc.FillSolidRect(r, c); };
}
Step Picture(Rect src, Point at, uint32_t seed) {
  return [=](DC& dc) { dc.DrawImage(*Gradient(40, 30, seed), src, at); };
}
Step Blended(Point at, uint32_t seed) {
  return [=](DC& dc) {
    std::vector<uint8_t> bits(size_t(20) * 16);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 37);
    pixman_image_t* mask =
        pixman_image_create_bits(PIXMAN_a8, 20, 16, reinterpret_cast<uint32_t*>(bits.data()), 20);
    dc.DrawImageMasked(*Gradient(20, 16, seed), {0, 0, 20, 16}, at, mask, {0, 0});
    pixman_image_unref(mask);
  };
}
Step Move(Rect from, Point to) {
  return
      [=](DC& dc) { dc.BitBlt(to.x, to.y, from.Width(), from.Height(), dc, from.left, from.top); };
}
Step Clipped(Rect clip, Step inner) {
  return [=](DC& dc) {
    dc.SaveDC();
    dc.IntersectClipRect(clip);
    inner(dc);
    dc.RestoreDC(-1);
  };
}
// Reads the window into memory and puts it back shifted: a read of what the buffer may lack.
Step RoundTrip(Rect from, Point to) {
  return [=](DC& dc) {
    auto memory = DC::CreateMemory(from.Width(), from.Height());
    memory->BitBlt(0, 0, from.Width(), from.Height(), dc, from.left, from.top);
    dc.BitBlt(to.x, to.y, from.Width(), from.Height(), *memory, 0, 0);
  };
}
Step Text(Point at) {
  return [=](DC& dc) {
    FontDesc desc;
    desc.face = "DejaVu Sans";
    desc.height = 14;
    auto font = Font::Create(desc);
    const Font* old = dc.SelectFont(font.get());
    dc.SetBkMode(BkMode::Transparent);
    dc.SetTextColor(0xFFFF00);
    dc.TextOut(at.x, at.y, "Noxel");
    dc.SelectFont(old);
  };
}

TEST(SwappedSurfaceTest, EveryPresentShowsWhatAPlainSurfaceShows) {
  const std::vector<Case> cases = {
      {"a sprite that moves (fills and opaque copies)",
       {{Fill({0, 0, kWidth, kHeight}, 0x202020), Picture({0, 0, 30, 20}, {4, 4}, 1)},
        {Fill({4, 4, 6, 24}, 0), Picture({0, 0, 30, 20}, {6, 5}, 1)},
        {Fill({6, 5, 9, 25}, 0), Picture({0, 0, 30, 20}, {9, 7}, 1)},
        {Fill({9, 7, 12, 27}, 0), Picture({0, 0, 30, 20}, {12, 9}, 1)}}},
      {"blends over what the buffer lacks",
       {{Picture({0, 0, 40, 30}, {0, 0}, 2), Fill({40, 0, kWidth, kHeight}, 0x0000FF)},
        {Blended({10, 10}, 3)},
        {Blended({30, 20}, 4), Fill({0, 40, 10, kHeight}, 0x00FF00)},
        {Blended({5, 25}, 5)}}},
      {"text over a picture",
       {{Picture({0, 0, 40, 30}, {10, 8}, 6)}, {Text({12, 10})}, {Text({20, 24})}}},
      {"copies within the window and through memory",
       {{Picture({0, 0, 40, 30}, {0, 0}, 7), Picture({0, 0, 40, 30}, {24, 18}, 8)},
        {Move({0, 0, 20, 20}, {8, 6})},
        {RoundTrip({24, 18, 50, 40}, {2, 20})},
        {Move({10, 10, 40, 30}, {12, 12})}}},
      {"fills through a clip of several pieces",
       {{Picture({0, 0, 40, 30}, {0, 0}, 9), Picture({0, 0, 40, 30}, {24, 18}, 10)},
        {Clipped({5, 5, 30, 12}, Fill({0, 0, kWidth, kHeight}, 0xFF00FF)),
         Clipped({20, 20, 60, 26}, Picture({0, 0, 40, 30}, {0, 0}, 11))},
        {Clipped({0, 30, 64, 34}, Blended({10, 22}, 12))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoBufferDisplay display;
    auto swapped = display.MakeSurface();
    ASSERT_TRUE(swapped);
    auto plain = Surface::Create(kWidth, kHeight);
    for (size_t f = 0; f < c.frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      DC onSwapped(swapped);
      DC onPlain(plain);
      for (const Step& step : c.frames[f]) {
        step(onSwapped);
        step(onPlain);
      }
      // Odd frames present only what they drew, even ones the whole window.
      if (f % 2)
        onSwapped.PresentDirty();
      else
        onSwapped.Present({0, 0, kWidth, kHeight});
      ASSERT_TRUE(display.AnyShown());
      ASSERT_EQ(
          std::memcmp(display.Shown().Bits(), plain->Pixels().Bits(), plain->Pixels().ByteSize()),
          0);
    }
  }
}

// Two frames drawn before one present, and a read before the first write after a present,
// meet the same rule.
TEST(SwappedSurfaceTest, ReadsAndUnpresentedFramesSeeTheLatestPixels) {
  TwoBufferDisplay display;
  auto swapped = display.MakeSurface();
  ASSERT_TRUE(swapped);
  auto plain = Surface::Create(kWidth, kHeight);
  DC a(swapped), b(plain);
  for (DC* dc : {&a, &b}) Picture({0, 0, 40, 30}, {10, 10}, 13)(*dc);
  a.Present({0, 0, kWidth, kHeight});
  // Read first: the surface has not moved yet and reads what was presented.
  for (DC* dc : {&a, &b}) RoundTrip({10, 10, 30, 30}, {40, 0})(*dc);
  for (DC* dc : {&a, &b}) Fill({0, 40, 64, 48}, 0xFF0000)(*dc);
  // A read after the move, of parts the new buffer lacks.
  for (DC* dc : {&a, &b}) RoundTrip({12, 12, 40, 40}, {0, 0})(*dc);
  a.Present({0, 0, 1, 1});
  EXPECT_EQ(std::memcmp(display.Shown().Bits(), plain->Pixels().Bits(), plain->Pixels().ByteSize()),
            0);
}

}  // namespace
}  // namespace platformtest
