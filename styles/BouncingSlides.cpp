#include "styles/BouncingSlides.h"

#include <vector>

#include "imaging/DecodeAhead.h"
#include "imaging/Picture.h"
#include "platform/Region.h"
#include "styles/COffscreenDC.h"
#include "styles/Caption.h"
#include "styles/Fitting.h"

namespace styles {

namespace {

// Process-wide bounce state, one set per process, never reset by the show.
constexpr BounceCursors kInitialCursors{kLeftStrip, 0, 0, 7, 0, 0, 0};
BounceCursors cursors = kInitialCursors;

constexpr int kStep = 7;

// What the last frame left on its target: black within its clip, but for the sprite at
// spriteRect. A frame painted under the same clip onto the same surface only has to change the
// sprite's old and new rectangles to leave exactly what a whole new frame would.
struct LastFrame {
  std::weak_ptr<platform::Surface> surface;
  platform::Rect client;
  std::vector<platform::Rect> clip;
  platform::Rect spriteRect;
};
LastFrame lastFrame;

// The sprite's size for a w x h picture in a W x H area: a picture larger than the area
// shrinks to half of it; one taller than the lap's height shrinks to that height, since the
// turning rules could never bring it back to the start and its lap would not end.
// The lap turns bottomMargin (the banner strip's height) above the bottom strip.
FittedSize SpriteSize(int w, int h, int W, int H, int bottomMargin) {
  FittedSize size{w, h};
  if (size.width > W || size.height > H) size = FitIntoBox(size.width, size.height, W / 2, H / 2);
  const int lapHeight = H - bottomMargin;
  if (lapHeight > 0 && size.height > lapHeight)
    size = FitIntoBox(size.width, size.height, W, lapHeight);
  return size;
}

// Loads picture cursors.index whatever the load gives: a picture that does not load has a 0 x 0
// size and leaves no sprite, so it is tried again on the next frame.
void MakeSprite(const ShowFrame& frame, const platform::DC& compatible) {
  // The index outlives the window whose list it counts; a shorter list starts over.
  if (cursors.index >= int(frame.pictures->size())) cursors.index = 0;
  // A lap starts at the credit strip's edge, which a larger text scale moves right.
  if (cursors.x < frame.layout.leftStrip) cursors.x = frame.layout.leftStrip;
  const std::string& path = DeckPath(frame, cursors.round, size_t(cursors.index));
  imaging::Picture picture;
  (void)picture.Load(path);
  // A picture below the smallest side counts as one that does not load: an empty lap.
  if (IsBelowSmallestSide(picture)) {
    cursors.spriteWidth = cursors.spriteHeight = 0;
    frame.sprite->reset();
    return;
  }
  FittedSize size = SpriteSize(picture.GetWidth(), picture.GetHeight(), frame.areaWidth,
                               frame.areaHeight, frame.layout.bottomStrip);
  cursors.spriteWidth = size.width;
  cursors.spriteHeight = size.height;
  (void)picture.Resample(cursors.spriteWidth, cursors.spriteHeight);
  *frame.sprite = picture.ConvertToDDB(compatible);
  // The caption is part of the sprite, so it moves with it and costs nothing per frame.
  if (*frame.sprite) DrawCaptionInto(frame, **frame.sprite, path, picture.Info());
  // The next lap's picture decodes while this one travels.
  const size_t next = size_t(cursors.index + 1) % frame.pictures->size();
  const std::string& nextPath =
      DeckPath(frame, next == 0 ? cursors.round + 1 : cursors.round, next);
  const int W = frame.areaWidth, H = frame.areaHeight, margin = frame.layout.bottomStrip;
  imaging::DecodeAhead(frame.pictures, nextPath, [W, H, margin](int w, int h) {
    const FittedSize fit = SpriteSize(w, h, W, H, margin);
    return imaging::AheadNeed{fit.width, fit.height, false};
  });
}

// The first rule whose test holds turns the sprite; an overshooting step is taken back, so the
// sprite is drawn once more where it turned.
void Turn(const ShowFrame& frame) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  const int left = frame.layout.leftStrip;
  if (cursors.y + cursors.spriteHeight > H - frame.layout.bottomStrip) {
    cursors.y -= kStep;
    cursors.stepX = kStep;
    cursors.stepY = 0;
  } else if (cursors.x + cursors.spriteWidth > W + left) {
    cursors.x -= kStep;
    cursors.stepX = 0;
    cursors.stepY = -kStep;
  } else if (cursors.y < 0) {
    cursors.y += kStep;
    cursors.stepX = -kStep;
    cursors.stepY = 0;
  } else if (cursors.x < left) {
    // The lap is over: the next frame makes the sprite from the next picture.
    cursors.x = left;
    cursors.stepX = 0;
    cursors.stepY = kStep;
    frame.sprite->reset();
    if (++cursors.index >= int(frame.pictures->size())) {
      cursors.index = 0;
      ++cursors.round;
    }
  }
}

}  // namespace

void PaintBouncingSlides(const ShowFrame& frame, platform::DC& dc) {
  if (frame.pictures->IsEmpty()) return;
  const platform::Rect client = frame.clientRect;
  std::unique_ptr<platform::Image>& sprite = *frame.sprite;
  // Made before the frame's buffer, so that its rectangle is known; a sprite is compatible
  // with any DC of the window's pixel format.
  if (!sprite) MakeSprite(frame, dc);
  const platform::Rect spriteRect =
      sprite ? platform::Rect::FromXYWH(cursors.x, cursors.y, cursors.spriteWidth,
                                        cursors.spriteHeight)
             : platform::Rect{};

  const std::vector<platform::Rect> clip = dc.Clip().Rects();
  const bool sameTarget = lastFrame.surface.lock() == dc.GetSurface() &&
                          lastFrame.client == client && lastFrame.clip == clip;
  bool drawn = true;
  if (sameTarget) {
    // A frame is all black but the sprite: on the last frame's target only the sprite's old
    // place (black where the new one does not cover it) and its new place change. The paint
    // DC draws into the window's retained surface, which the paint presents in one step.
    const int saved = dc.SaveDC();
    dc.IntersectClipRect(client);
    platform::Region uncovered(lastFrame.spriteRect);
    uncovered.Subtract(spriteRect);
    for (const platform::Rect& r : uncovered.Rects()) dc.FillSolidRect(r, 0);
    if (sprite) {
      dc.DrawImage(*sprite, {0, 0, cursors.spriteWidth, cursors.spriteHeight},
                   {cursors.x, cursors.y});
    }
    (void)dc.RestoreDC(saved);
  } else {
    // The buffer starts black.
    COffscreenDC offscreen(dc, client);
    platform::DC* buffer = offscreen.Buffer();
    if (buffer && sprite) {
      buffer->DrawImage(*sprite, {0, 0, cursors.spriteWidth, cursors.spriteHeight},
                        {cursors.x, cursors.y});
    }
    drawn = buffer || client.IsEmpty();
  }
  // A frame that could not be drawn leaves the target unknown: the next one is whole.
  lastFrame = drawn ? LastFrame{dc.GetSurface(), client, clip, spriteRect} : LastFrame{};

  cursors.x += cursors.stepX;
  cursors.y += cursors.stepY;
  *frame.invalidRect = {};
  Turn(frame);
}

BounceCursors GetBounceCursors() { return cursors; }

void ResetBounceCursorsForTest() {
  cursors = kInitialCursors;
  lastFrame = {};
}

void SetBounceStartPicture(int first) { cursors.index = first; }

}  // namespace styles
