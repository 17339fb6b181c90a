#include "styles/BouncingSlides.h"

#include "imaging/Picture.h"
#include "styles/COffscreenDC.h"
#include "styles/Fitting.h"

namespace styles {

namespace {

// Process-wide bounce state, one set per process, never reset by the show.
int bounceX = 45;
int bounceY = 0;
int bounceStepX = 0;
int bounceStepY = 7;
int bounceIndex = 0;
int spriteWidth = 0;
int spriteHeight = 0;

constexpr int kLeftStrip = 45;
constexpr int kBottomMargin = 60;
constexpr int kStep = 7;

// The sprite's size for a w x h picture in a W x H area: a picture larger than the area
// shrinks to half of it; one taller than the lap's height shrinks to that height, since the
// turning rules could never bring it back to the start and its lap would not end.
FittedSize SpriteSize(int w, int h, int W, int H) {
  FittedSize size{w, h};
  if (size.width > W || size.height > H) size = FitIntoBox(size.width, size.height, W / 2, H / 2);
  const int lapHeight = H - kBottomMargin;
  if (lapHeight > 0 && size.height > lapHeight)
    size = FitIntoBox(size.width, size.height, W, lapHeight);
  return size;
}

// Loads picture bounceIndex whatever the load gives: a picture that does not load has a 0 x 0
// size and leaves no sprite, so it is tried again on the next frame.
void MakeSprite(const ShowFrame& frame, const platform::DC& compatible) {
  // The index outlives the window whose list it counts; a shorter list starts over.
  if (bounceIndex >= int(frame.pictures->size())) bounceIndex = 0;
  imaging::Picture picture;
  (void)picture.Load((*frame.pictures)[size_t(bounceIndex)]);
  FittedSize size =
      SpriteSize(picture.GetWidth(), picture.GetHeight(), frame.areaWidth, frame.areaHeight);
  spriteWidth = size.width;
  spriteHeight = size.height;
  (void)picture.Resample(spriteWidth, spriteHeight);
  *frame.sprite = picture.ConvertToDDB(compatible);
}

// The first rule whose test holds turns the sprite; an overshooting step is taken back, so the
// sprite is drawn once more where it turned.
void Turn(const ShowFrame& frame) {
  const int W = frame.areaWidth;
  const int H = frame.areaHeight;
  if (bounceY + spriteHeight > H - kBottomMargin) {
    bounceY -= kStep;
    bounceStepX = kStep;
    bounceStepY = 0;
  } else if (bounceX + spriteWidth > W + kLeftStrip) {
    bounceX -= kStep;
    bounceStepX = 0;
    bounceStepY = -kStep;
  } else if (bounceY < 0) {
    bounceY += kStep;
    bounceStepX = -kStep;
    bounceStepY = 0;
  } else if (bounceX < kLeftStrip) {
    // The lap is over: the next frame makes the sprite from the next picture.
    bounceX = kLeftStrip;
    bounceStepX = 0;
    bounceStepY = kStep;
    frame.sprite->reset();
    if (++bounceIndex >= int(frame.pictures->size())) bounceIndex = 0;
  }
}

}  // namespace

void PaintBouncingSlides(const ShowFrame& frame, platform::DC& dc) {
  if (frame.pictures->IsEmpty()) return;
  const platform::Rect client = frame.clientRect;
  COffscreenDC offscreen(dc, client);
  platform::DC* buffer = offscreen.Buffer();
  if (buffer) buffer->PatBlt(0, 0, client.Width(), client.Height(), platform::RasterOp::Blackness);

  std::unique_ptr<platform::Image>& sprite = *frame.sprite;
  if (!sprite) MakeSprite(frame, buffer ? *buffer : dc);
  if (buffer && sprite)
    buffer->DrawImage(*sprite, {0, 0, spriteWidth, spriteHeight}, {bounceX, bounceY});

  bounceX += bounceStepX;
  bounceY += bounceStepY;
  *frame.invalidRect = {};
  Turn(frame);
  // The buffer reaches the paint DC here, as offscreen goes; the paint's clip decides how much.
}

BounceCursors GetBounceCursors() {
  return {bounceX, bounceY, bounceStepX, bounceStepY, bounceIndex, spriteWidth, spriteHeight};
}

void ResetBounceCursorsForTest() {
  bounceX = 45;
  bounceY = 0;
  bounceStepX = 0;
  bounceStepY = 7;
  bounceIndex = 0;
  spriteWidth = 0;
  spriteHeight = 0;
}

void SetBounceStartPicture(int first) { bounceIndex = first; }

}  // namespace styles
