#pragma once
// A device context: where drawing goes, with a clip region, a selected font, text and background
// colours and a background mode. The verbs are the ones the show and its styles use, nothing
// more. Every primitive clips on entry; coordinates are surface pixels.
//
// A DC may be used from any thread: each primitive holds the surface's lock while it draws.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/Font.h"
#include "platform/Region.h"
#include "platform/Surface.h"

namespace platform {

enum class BkMode { Transparent = 1, Opaque = 2 };

class DC {
 public:
  // Draws into surface, clipped to clip (intersected with the surface's bounds).
  DC(std::shared_ptr<Surface> surface, const Region& clip);
  explicit DC(std::shared_ptr<Surface> surface);
  virtual ~DC();
  DC(const DC&) = delete;
  DC& operator=(const DC&) = delete;

  // A memory DC with a compatible bitmap of its own, black; null if the size cannot be had.
  [[nodiscard]] static std::unique_ptr<DC> CreateMemory(int width, int height);

  // State. Each setter returns the previous value.
  const Font* SelectFont(const Font* font);
  Color SetTextColor(Color color);
  Color SetBkColor(Color color);
  BkMode SetBkMode(BkMode mode);
  Color GetTextColor() const { return state_.textColor; }
  Color GetBkColor() const { return state_.bkColor; }
  BkMode GetBkMode() const { return state_.bkMode; }
  // Saves font, colours, mode and clip; RestoreDC(-1) restores the latest save.
  int SaveDC();
  bool RestoreDC(int saved);

  const Region& Clip() const { return state_.clip; }
  void IntersectClipRect(const Rect& rect);
  void ExcludeClipRect(const Rect& rect);
  Size TargetSize() const;
  Rect TargetBounds() const { return {0, 0, TargetSize().cx, TargetSize().cy}; }

  // Drawing.
  void FillSolidRect(int x, int y, int width, int height, Color color);
  void FillSolidRect(const Rect& rect, Color color);
  // SRCCOPY from another DC (or this one).
  void BitBlt(int x, int y, int width, int height, const DC& source, int sourceX, int sourceY);
  // Copies source's srcRect to dst. With a mask (PIXMAN_a8, the size of srcRect, read from
  // maskOrigin), each pixel is blended by the mask's coverage: 0 keeps the target, 255 copies.
  void DrawImage(const Image& source, const Rect& srcRect, Point dst);
  void DrawImageMasked(const Image& source, const Rect& srcRect, Point dst, pixman_image_t* mask,
                       Point maskOrigin);
  void TextOut(int x, int y, std::string_view text);
  Size GetTextExtent(std::string_view text) const;
  // One line in the selected font and text colour over band darkened to shade / 255 black,
  // ellipsized to the band's width less padding on each side (a caption over a photo).
  void TextBand(const Rect& band, int padding, std::string_view text, uint8_t shade);

  // Puts rect (within the clip's surface) on the screen now, with whatever else was drawn and
  // not yet shown (the surface's damage); memory DCs ignore it.
  void Present(const Rect& rect);
  // The bounding box of everything drawn since the DC was made or the box was last presented
  // by PresentDirty, so a DC released to the screen shows only what it changed.
  const Rect& DirtyRect() const { return dirty_; }
  void PresentDirty();

  const std::shared_ptr<Surface>& GetSurface() const { return surface_; }

 private:
  struct State {
    const Font* font = nullptr;
    Color textColor = 0;
    Color bkColor = 0xFFFFFF;
    BkMode bkMode = BkMode::Opaque;
    Region clip;
  };
  // Notes area as drawn by this DC and as damage of the surface (overwrite: every pixel of it
  // is set and none is read). Caller holds the surface's lock.
  void Touch(const Region& area, bool overwrite);

  std::shared_ptr<Surface> surface_;
  Rect dirty_;
  State state_;
  std::vector<State> saved_;
};

}  // namespace platform
