#include "effects/Transition.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

namespace imaging {

namespace {

using platform::Point;
using platform::Rect;

// Above this many rectangles a step is drawn through a coverage mask, band by band, instead
// of one draw call per rectangle.
constexpr size_t kDirectLimit = 256;
constexpr int kBand = 32;

void DrawPart(const TransitionTarget& t, const Rect& r) {
  const Point at{t.origin.x + r.left, t.origin.y + r.top};
  if (t.opaque) {
    t.dc->DrawImageMasked(*t.picture, r, at, t.opaque->Pix(), {r.left, r.top});
  } else {
    t.dc->DrawImage(*t.picture, r, at);
  }
}

Rect Union(const Rect& a, const Rect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// True when rects, pairwise disjoint, tile exactly their bounding box.
bool TilesBox(const std::vector<Rect>& rects, const Rect& box) {
  int64_t area = 0;
  for (size_t i = 0; i < rects.size(); ++i) {
    area += int64_t(rects[i].Width()) * rects[i].Height();
    for (size_t j = i + 1; j < rects.size(); ++j) {
      if (!rects[i].Intersected(rects[j]).IsEmpty()) return false;
    }
  }
  return !box.IsEmpty() && area == int64_t(box.Width()) * box.Height();
}

void Present(const TransitionTarget& t, const Rect& pictureRect) {
  if (!pictureRect.IsEmpty()) t.dc->Present(pictureRect.Offset(t.origin.x, t.origin.y));
}

// Presents an intermediate step. In the quick form no pause follows a step, so it would be on
// the screen for no time: it goes out with the next present instead (the surface keeps it as
// damage), and the transition's pixels are sent once.
void PresentStep(const TransitionTarget& t, const Rect& pictureRect) {
  if (t.delayMs > 0) Present(t, pictureRect);
}

// False when the transition is to stop drawing: the window thread has been asked to end its
// waits (a close is on its way), so the remaining steps would only delay it.
[[nodiscard]] bool Pause(const TransitionTarget& t, int step) {
  if (step < t.steps && t.delayMs > 0) platform::Sleep(t.delayMs);
  return !platform::WaitInterrupted();
}

// Copies the target's current pixels under the picture into an image of the picture's size.
std::unique_ptr<platform::Image> Snapshot(const TransitionTarget& t) {
  auto snap = platform::Image::Create(t.picture->Width(), t.picture->Height());
  if (!snap) return nullptr;
  const auto& surface = t.dc->GetSurface();
  std::lock_guard lock(surface->Mutex());
  const Rect area = Rect::FromXYWH(t.origin.x, t.origin.y, snap->Width(), snap->Height())
                        .Intersected(surface->Pixels().Bounds());
  if (!area.IsEmpty()) {
    surface->ReadLocked(area);
    pixman_image_composite32(PIXMAN_OP_SRC, surface->Pixels().Pix(), nullptr, snap->Pix(),
                             area.left, area.top, 0, 0, area.left - t.origin.x,
                             area.top - t.origin.y, area.Width(), area.Height());
  }
  return snap;
}

}  // namespace

void PaintAtOnce(const TransitionTarget& t) {
  const Rect all = t.picture->Bounds();
  DrawPart(t, all);
  Present(t, all);
}

namespace {

// What a reveal keeps from step to step.
struct RevealState {
  std::unique_ptr<Mask> coverage;  // made when a step first needs it
  struct Extent {
    int left = 0, right = 0;
  };
  std::vector<Extent> bands;
  // What the steps so far drew, while it is a few plain copies: drawing an opaque picture's
  // pixels again over themselves changes nothing, so the last step can leave them out.
  static constexpr size_t kTrackLimit = 64;
  std::vector<Rect> drawn;
  Rect drawnBox;
  bool tracking = false;
};

// The last step paints everything, so rounding in a shape can never leave a gap.
void PaintLastStep(const TransitionTarget& t, const RevealState& state) {
  if (!state.tracking || !TilesBox(state.drawn, state.drawnBox)) {
    PaintAtOnce(t);
    return;
  }
  const Rect all = t.picture->Bounds();
  const Rect& box = state.drawnBox;
  for (const Rect& r : {Rect{all.left, all.top, all.right, box.top},
                        Rect{all.left, box.bottom, all.right, all.bottom},
                        Rect{all.left, box.top, box.left, box.bottom},
                        Rect{box.right, box.top, all.right, box.bottom}}) {
    if (!r.IsEmpty()) DrawPart(t, r);
  }
  // One present of the whole picture, as before: it holds the earlier steps too, whether they
  // are on the screen already or still damage (the quick form).
  Present(t, all);
}

// A step of few rectangles: one draw call each. Returns the part changed.
Rect DrawDirect(const TransitionTarget& t, const std::vector<Rect>& rects, RevealState& state) {
  Rect changed;
  for (const Rect& r : rects) {
    const Rect c = r.Intersected(t.picture->Bounds());
    if (c.IsEmpty()) continue;
    DrawPart(t, c);
    changed = Union(changed, c);
    if (state.tracking) {
      state.drawn.push_back(c);
      state.drawnBox = Union(state.drawnBox, c);
      if (state.drawn.size() > RevealState::kTrackLimit) state.tracking = false;
    }
  }
  return changed;
}

// A step of many rectangles: their coverage into the mask, then drawn through it band by band.
// False, with the picture painted at once, when the mask cannot be had.
bool DrawMasked(const TransitionTarget& t, const std::vector<Rect>& rects, RevealState& state,
                Rect& changed) {
  using Extent = RevealState::Extent;
  const int w = t.picture->Width(), h = t.picture->Height();
  state.tracking = false;
  if (!state.coverage) state.coverage = Mask::Create(w, h);
  if (!state.coverage) {
    PaintAtOnce(t);
    return false;
  }
  Mask& coverage = *state.coverage;
  // Two extents per band, either side of the middle: most shapes grow on both sides.
  const int bandCount = (h + kBand - 1) / kBand;
  state.bands.assign(size_t(bandCount) * 2, Extent{});
  for (const Rect& r : rects) {
    const Rect c = r.Intersected(t.picture->Bounds());
    if (c.IsEmpty()) continue;
    for (int y = c.top; y < c.bottom; ++y) {
      uint8_t* row = coverage.Row(y) + c.left;
      if (t.opaque) {
        std::memcpy(row, t.opaque->Row(y) + c.left, size_t(c.Width()));
      } else {
        std::memset(row, 255, size_t(c.Width()));
      }
    }
    const int side = (c.left + c.right) / 2 < w / 2 ? 0 : 1;
    for (int band = c.top / kBand; band <= (c.bottom - 1) / kBand; ++band) {
      Extent& e = state.bands[size_t(band) * 2 + side];
      if (e.right <= e.left) {
        e = {c.left, c.right};
      } else {
        e.left = std::min(e.left, c.left);
        e.right = std::max(e.right, c.right);
      }
    }
    changed = Union(changed, c);
  }
  for (int band = 0; band < bandCount; ++band) {
    Extent left = state.bands[size_t(band) * 2], right = state.bands[size_t(band) * 2 + 1];
    if (left.right > left.left && right.right > right.left && left.right >= right.left) {
      left = {std::min(left.left, right.left), std::max(left.right, right.right)};
      right = {};
    }
    for (const Extent& e : {left, right}) {
      if (e.right <= e.left) continue;
      const Rect r{e.left, band * kBand, e.right, std::min(h, (band + 1) * kBand)};
      t.dc->DrawImageMasked(*t.picture, r, {t.origin.x + r.left, t.origin.y + r.top},
                            coverage.Pix(), {r.left, r.top});
    }
  }
  return true;
}

}  // namespace

void RunReveal(const TransitionTarget& t, const RevealStep& reveal) {
  RevealState state;
  state.tracking = !t.opaque;
  std::vector<Rect> rects;
  for (int step = 1; step <= t.steps; ++step) {
    if (step == t.steps) {
      PaintLastStep(t, state);
      break;
    }
    rects.clear();
    reveal(step, t.steps, rects);
    Rect changed;
    if (rects.size() <= kDirectLimit) {
      changed = DrawDirect(t, rects, state);
    } else if (!DrawMasked(t, rects, state, changed)) {
      return;
    }
    PresentStep(t, changed);
    if (!Pause(t, step)) return;
  }
}

void RunFade(const TransitionTarget& t) {
  const int w = t.picture->Width(), h = t.picture->Height();
  std::unique_ptr<Mask> scaled;
  if (t.opaque) scaled = Mask::Create(w, h);
  for (int step = 1; step <= t.steps; ++step) {
    if (step == t.steps) {
      PaintAtOnce(t);
      break;
    }
    // Blending by 1/(remaining steps) over the last step's result gives an even fade from
    // the old content to the picture without keeping the old content.
    const int remaining = t.steps - step + 1;
    const uint16_t alpha = uint16_t(0xFFFF / remaining);
    pixman_color_t colour{0, 0, 0, alpha};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    if (!solid) continue;
    pixman_image_t* mask = solid;
    if (t.opaque && scaled) {
      pixman_image_composite32(PIXMAN_OP_SRC, t.opaque->Pix(), solid, scaled->Pix(), 0, 0, 0, 0, 0,
                               0, w, h);
      mask = scaled->Pix();
    }
    t.dc->DrawImageMasked(*t.picture, t.picture->Bounds(), t.origin, mask, {0, 0});
    pixman_image_unref(solid);
    PresentStep(t, t.picture->Bounds());
    if (!Pause(t, step)) return;
  }
}

void RunMotion(const TransitionTarget& t, Motion motion) {
  const int w = t.picture->Width(), h = t.picture->Height();
  const bool push = motion == Motion::PushFromLeft || motion == Motion::PushFromTop;
  const bool horizontal = motion == Motion::PushFromLeft || motion == Motion::SlideFromRight;
  // The old content: moved out by a push, shown through transparent pixels by a slide.
  std::unique_ptr<platform::Image> old;
  if (push || t.opaque) {
    old = Snapshot(t);
    if (!old) {
      PaintAtOnce(t);
      return;
    }
  }
  const int length = horizontal ? w : h;
  Rect covered;  // picture coordinates painted by the last step
  for (int step = 1; step <= t.steps; ++step) {
    if (step == t.steps) {
      if (t.opaque) t.dc->DrawImage(*old, old->Bounds(), t.origin);
      PaintAtOnce(t);
      break;
    }
    const int d = int(int64_t(length) * step / t.steps);
    // part: the slice of the picture shown; at: where it lands, in picture coordinates.
    Rect part, at;
    switch (motion) {
      case Motion::PushFromLeft:
        part = {w - d, 0, w, h};
        at = {0, 0, d, h};
        break;
      case Motion::PushFromTop:
        part = {0, h - d, w, h};
        at = {0, 0, w, d};
        break;
      case Motion::SlideFromRight:
        part = {0, 0, d, h};
        at = {w - d, 0, w, h};
        break;
      case Motion::SlideFromBottom:
        part = {0, 0, w, d};
        at = {0, h - d, w, h};
        break;
    }
    if (push && !t.opaque) {
      const Rect rest = horizontal ? Rect{0, 0, w - d, h} : Rect{0, 0, w, h - d};
      const Point restAt =
          horizontal ? Point{t.origin.x + d, t.origin.y} : Point{t.origin.x, t.origin.y + d};
      t.dc->DrawImage(*old, rest, restAt);
      t.dc->DrawImage(*t.picture, part, {t.origin.x + at.left, t.origin.y + at.top});
      PresentStep(t, t.picture->Bounds());
    } else {
      if (t.opaque)
        t.dc->DrawImage(*old, covered, {t.origin.x + covered.left, t.origin.y + covered.top});
      const Point dst{t.origin.x + at.left, t.origin.y + at.top};
      if (t.opaque) {
        t.dc->DrawImageMasked(*t.picture, part, dst, t.opaque->Pix(), {part.left, part.top});
      } else {
        t.dc->DrawImage(*t.picture, part, dst);
      }
      PresentStep(t, Union(covered, at));
      covered = at;
    }
    if (!Pause(t, step)) return;
  }
}

}  // namespace imaging
