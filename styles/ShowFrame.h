#pragma once
// The contract between the show window and its styles.
//
// A style operation is called once per paint of the show window, on the window's thread, with
// the paint's device context (clipped to the region being repainted) and a ShowFrame. It:
//  - receives the show's geometry (the picture area W x H, the banner's top, the tile grid), the
//    speed factor and the picture list, all read-only;
//  - may draw anywhere through the device context (the DC clips), may sleep only through
//    platform::Sleep (so tests and the headless renderer never wait), and loads at most the
//    pictures of one step through imaging::Picture;
//  - must leave in invalidRect what the next frame tick invalidates (or leave it alone);
//  - keeps its own cursors in process-wide variables of its own file, with fixed initial values
//    that nothing resets, and touches no other style's state, no timer and no window.

#include <cstdint>
#include <memory>

#include "platform/Font.h"
#include "platform/Image.h"
#include "platform/Types.h"
#include "settings/PictureDeck.h"
#include "settings/PictureList.h"

namespace styles {

// The show's layout, in pixels of the screen.
// The credit strip down the left edge: the picture area starts this far right of it.
inline constexpr int kLeftStrip = 45;
// The banner's strip along the bottom: the picture area ends this far above the screen's bottom.
inline constexpr int kBottomStrip = 60;
// Halfway into the credit strip: where the tile grid and the first frames' invalidation start.
inline constexpr int kGridLeft = 22;
// Tunnel's black-out after a picture starts here, leaving the credit line's first columns.
inline constexpr int kTunnelEndFillLeft = 20;

// The strips and offsets above at a text scale in percent (100..400): the credit line and the
// banner grow with the text, so their strips do, and the picture area is what is left. At 100
// every value is the constant above.
struct ShowLayout {
  int textScale = 100;
  int leftStrip = kLeftStrip;
  int bottomStrip = kBottomStrip;
  int gridLeft = kGridLeft;
  int tunnelEndFillLeft = kTunnelEndFillLeft;
};

constexpr int ScaleBy(int pixels, int percent) { return pixels * percent / 100; }

constexpr ShowLayout LayoutForScale(int percent) {
  return {percent, ScaleBy(kLeftStrip, percent), ScaleBy(kBottomStrip, percent),
          ScaleBy(kGridLeft, percent), ScaleBy(kTunnelEndFillLeft, percent)};
}

struct ShowFrame {
  int areaWidth = 0;   // W: screen width - layout.leftStrip
  int areaHeight = 0;  // H: screen height - layout.bottomStrip
  int bannerY = 0;     // top of the bottom strip
  int speedFactor = 1;
  int tileWidth = 0;
  int tileHeight = 0;
  int tileColumns = 4;
  int tileRows = 3;
  const settings::PictureList* pictures = nullptr;
  platform::Rect* invalidRect = nullptr;
  // The window's client rectangle (its left and top are 0); smaller than the screen in a preview.
  platform::Rect clientRect;
  // Bouncing slides' scaled picture, kept by the window between frames.
  std::unique_ptr<platform::Image>* sprite = nullptr;
  // The order the pictures are taken in; null takes them in list order.
  const settings::PictureDeck* deck = nullptr;
  // Seconds each picture stays (the "Pictures stay" setting); 0 keeps each style's own pace.
  int holdSeconds = 0;
  ShowLayout layout;
  // What each picture's caption says (settings::CaptionFlag); 0: none. Drawn in captionFont.
  int captionFlags = 0;
  const platform::Font* captionFont = nullptr;
};

// A picture of the deck: index of round round.
struct DeckPlace {
  uint64_t round = 0;
  size_t index = 0;
};

// Picture index of round round, as the deck orders it.
inline const std::string& DeckPath(const ShowFrame& frame, uint64_t round, size_t index) {
  return frame.deck && frame.deck->size() == frame.pictures->size() ? frame.deck->Path(round, index)
                                                                    : (*frame.pictures)[index];
}

// How long a style holds a finished picture: the setting's seconds, else its own classic hold.
inline uint32_t HoldMs(const ShowFrame& frame, uint32_t classicMs) {
  return frame.holdSeconds > 0 ? uint32_t(frame.holdSeconds) * 1000u : classicMs;
}

}  // namespace styles
