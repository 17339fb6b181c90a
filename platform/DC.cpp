#include "platform/DC.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/Text.h"

namespace platform {

namespace {

pixman_color_t ToPixman(Color c) {
  auto expand = [](uint32_t v) { return uint16_t(v * 0x101); };
  return {expand((c >> 16) & 0xFF), expand((c >> 8) & 0xFF), expand(c & 0xFF), 0xFFFF};
}

// Sets the destination clip for one primitive; pixman keeps a copy of the region.
void ApplyClip(const Image& target, const Region& clip) {
  pixman_image_set_clip_region32(target.Pix(), const_cast<pixman_region32_t*>(clip.Raw()));
}

void ClearClip(const Image& target) { pixman_image_set_clip_region32(target.Pix(), nullptr); }

}  // namespace

DC::DC(std::shared_ptr<Surface> surface, const Region& clip) : surface_(std::move(surface)) {
  state_.clip = clip;
  state_.clip.Intersect(surface_->Pixels().Bounds());
}

DC::DC(std::shared_ptr<Surface> surface) : surface_(std::move(surface)) {
  state_.clip = Region(surface_->Pixels().Bounds());
}

DC::~DC() = default;

std::unique_ptr<DC> DC::CreateMemory(int width, int height) {
  auto surface = Surface::Create(width, height);
  if (!surface) return nullptr;
  return std::make_unique<DC>(std::move(surface));
}

const Font* DC::SelectFont(const Font* font) {
  const Font* old = state_.font;
  state_.font = font;
  return old;
}

Color DC::SetTextColor(Color color) { return std::exchange(state_.textColor, color & 0xFFFFFF); }
Color DC::SetBkColor(Color color) { return std::exchange(state_.bkColor, color & 0xFFFFFF); }
BkMode DC::SetBkMode(BkMode mode) { return std::exchange(state_.bkMode, mode); }

int DC::SaveDC() {
  saved_.push_back(state_);
  return int(saved_.size());
}

bool DC::RestoreDC(int saved) {
  if (saved < 0) saved = int(saved_.size()) + 1 + saved;
  if (saved <= 0 || saved > int(saved_.size())) return false;
  state_ = saved_[size_t(saved - 1)];
  saved_.resize(size_t(saved - 1));
  return true;
}

void DC::IntersectClipRect(const Rect& rect) { state_.clip.Intersect(rect); }
void DC::ExcludeClipRect(const Rect& rect) { state_.clip.Subtract(rect); }

Size DC::TargetSize() const { return {surface_->Width(), surface_->Height()}; }

void DC::FillSolidRect(int x, int y, int width, int height, Color color) {
  FillSolidRect(Rect::FromXYWH(x, y, width, height), color);
}

void DC::FillSolidRect(const Rect& rect, Color color) {
  Region area(rect);
  area.Intersect(state_.clip);
  if (area.IsEmpty()) return;
  std::lock_guard lock(surface_->Mutex());
  Image& target = surface_->Pixels();
  Touch(area, true);
  ApplyClip(target, area);
  pixman_color_t c = ToPixman(color);
  pixman_box32_t box{rect.left, rect.top, rect.right, rect.bottom};
  pixman_image_fill_boxes(PIXMAN_OP_SRC, target.Pix(), &c, 1, &box);
  ClearClip(target);
}

void DC::BitBlt(int x, int y, int width, int height, const DC& source, int sourceX, int sourceY) {
  Region area(Rect::FromXYWH(x, y, width, height));
  area.Intersect(state_.clip);
  if (area.IsEmpty()) return;
  if (source.surface_ == surface_) {
    std::lock_guard lock(surface_->Mutex());
    // Overlapping copies within one surface go through a temporary, as blits must.
    auto tmp = Image::CreateForOverwrite(width, height);
    if (!tmp) return;
    surface_->ReadLocked(Rect::FromXYWH(sourceX, sourceY, width, height));
    pixman_image_composite32(PIXMAN_OP_SRC, surface_->Pixels().Pix(), nullptr, tmp->Pix(), sourceX,
                             sourceY, 0, 0, 0, 0, width, height);
    Touch(area, true);
    ApplyClip(surface_->Pixels(), area);
    pixman_image_composite32(PIXMAN_OP_SRC, tmp->Pix(), nullptr, surface_->Pixels().Pix(), 0, 0, 0,
                             0, x, y, width, height);
    ClearClip(surface_->Pixels());
    return;
  }
  std::scoped_lock lock(surface_->Mutex(), source.surface_->Mutex());
  source.surface_->ReadLocked(Rect::FromXYWH(sourceX, sourceY, width, height));
  Touch(area, true);
  Image& target = surface_->Pixels();
  ApplyClip(target, area);
  pixman_image_composite32(PIXMAN_OP_SRC, source.surface_->Pixels().Pix(), nullptr, target.Pix(),
                           sourceX, sourceY, 0, 0, x, y, width, height);
  ClearClip(target);
}

void DC::DrawImage(const Image& source, const Rect& srcRect, Point dst) {
  DrawImageMasked(source, srcRect, dst, nullptr, {});
}

void DC::DrawImageMasked(const Image& source, const Rect& srcRect, Point dst, pixman_image_t* mask,
                         Point maskOrigin) {
  Rect src = srcRect.Intersected(source.Bounds());
  if (src.IsEmpty()) return;
  // Keep the destination aligned with the requested source corner after clipping the source.
  int dx = dst.x + (src.left - srcRect.left);
  int dy = dst.y + (src.top - srcRect.top);
  int mx = maskOrigin.x + (src.left - srcRect.left);
  int my = maskOrigin.y + (src.top - srcRect.top);
  Region area(Rect::FromXYWH(dx, dy, src.Width(), src.Height()));
  area.Intersect(state_.clip);
  if (area.IsEmpty()) return;
  std::lock_guard lock(surface_->Mutex());
  // x8r8g8b8 sources are opaque, so OVER through a mask blends by coverage and SRC copies.
  Touch(area, mask == nullptr);
  Image& target = surface_->Pixels();
  ApplyClip(target, area);
  pixman_image_composite32(mask ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, source.Pix(), mask, target.Pix(),
                           src.left, src.top, mx, my, dx, dy, src.Width(), src.Height());
  ClearClip(target);
}

void DC::TextOut(int x, int y, std::string_view text) {
  if (!state_.font || text.empty() || state_.clip.IsEmpty()) return;
  // The cell turns with the escapement about (x, y); its bounding box is what may change.
  Size cell = MeasureText(*state_.font, text);
  double angle = state_.font->Desc().escapement * M_PI / 1800.0;
  double c = std::cos(angle), s = std::sin(angle);
  double xs[4] = {0, cell.cx * c, cell.cx * c + cell.cy * s, cell.cy * s};
  double ys[4] = {0, -cell.cx * s, -cell.cx * s + cell.cy * c, cell.cy * c};
  Rect box{x + int(std::floor(*std::min_element(xs, xs + 4))) - 1,
           y + int(std::floor(*std::min_element(ys, ys + 4))) - 1,
           x + int(std::ceil(*std::max_element(xs, xs + 4))) + 1,
           y + int(std::ceil(*std::max_element(ys, ys + 4))) + 1};
  Region area(box);
  area.Intersect(state_.clip);
  // Laying the text out is the dear part; text wholly outside the clip draws nothing.
  if (area.IsEmpty()) return;
  std::lock_guard lock(surface_->Mutex());
  Touch(area, false);
  DrawText(surface_->Pixels(), state_.clip, *state_.font, x, y, text, state_.textColor,
           state_.bkMode == BkMode::Opaque, state_.bkColor);
}

void DC::TextBand(const Rect& band, int padding, std::string_view text, uint8_t shade) {
  if (!state_.font) return;
  Region area(band);
  area.Intersect(state_.clip);
  if (area.IsEmpty()) return;
  std::lock_guard lock(surface_->Mutex());
  Touch(area, false);
  DrawTextBand(surface_->Pixels(), state_.clip, *state_.font, band, padding, text, state_.textColor,
               shade);
}

Size DC::GetTextExtent(std::string_view text) const {
  if (!state_.font) return {};
  return MeasureText(*state_.font, text);
}

void DC::Touch(const Region& area, bool overwrite) {
  const Rect r = area.Bounds();
  if (r.IsEmpty()) return;
  if (overwrite)
    surface_->OverwriteLocked(area);
  else
    surface_->DamageLocked(r);
  if (dirty_.IsEmpty()) {
    dirty_ = r;
    return;
  }
  dirty_ = {std::min(dirty_.left, r.left), std::min(dirty_.top, r.top),
            std::max(dirty_.right, r.right), std::max(dirty_.bottom, r.bottom)};
}

void DC::PresentDirty() {
  if (dirty_.IsEmpty()) return;
  Present(dirty_);
  dirty_ = {};
}

void DC::Present(const Rect& rect) {
  Rect r = rect.Intersected(TargetBounds());
  if (r.IsEmpty()) return;
  surface_->Present(r);
}

}  // namespace platform
