#include "platform/Region.h"

namespace platform {

namespace {
pixman_box32_t ToBox(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
}  // namespace

Region::Region() { pixman_region32_init(&region_); }

Region::Region(const Rect& r) {
  if (r.IsEmpty())
    pixman_region32_init(&region_);
  else
    pixman_region32_init_rect(&region_, r.left, r.top, unsigned(r.Width()), unsigned(r.Height()));
}

Region::Region(const Region& o) {
  pixman_region32_init(&region_);
  pixman_region32_copy(&region_, &o.region_);
}

Region& Region::operator=(const Region& o) {
  if (this != &o) pixman_region32_copy(&region_, &o.region_);
  return *this;
}

Region::~Region() { pixman_region32_fini(&region_); }

bool Region::IsEmpty() const { return !pixman_region32_not_empty(&region_); }

Rect Region::Bounds() const {
  if (IsEmpty()) return {};
  const pixman_box32_t* b = pixman_region32_extents(&region_);
  return {b->x1, b->y1, b->x2, b->y2};
}

std::vector<Rect> Region::Rects() const {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&region_, &n);
  std::vector<Rect> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) out.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  return out;
}

bool Region::Contains(Point p) const {
  return pixman_region32_contains_point(&region_, p.x, p.y, nullptr);
}

void Region::Clear() { pixman_region32_clear(&region_); }

void Region::Unite(const Rect& r) {
  if (r.IsEmpty()) return;
  pixman_region32_union_rect(&region_, &region_, r.left, r.top, unsigned(r.Width()),
                             unsigned(r.Height()));
}

void Region::Unite(const Region& o) { pixman_region32_union(&region_, &region_, &o.region_); }

void Region::Intersect(const Rect& r) {
  if (r.IsEmpty()) {
    Clear();
    return;
  }
  pixman_region32_intersect_rect(&region_, &region_, r.left, r.top, unsigned(r.Width()),
                                 unsigned(r.Height()));
}

void Region::Intersect(const Region& o) {
  pixman_region32_intersect(&region_, &region_, &o.region_);
}

void Region::Subtract(const Rect& r) {
  if (r.IsEmpty()) return;
  pixman_box32_t box = ToBox(r);
  pixman_region32_t tmp;
  pixman_region32_init_rects(&tmp, &box, 1);
  pixman_region32_subtract(&region_, &region_, &tmp);
  pixman_region32_fini(&tmp);
}

void Region::Subtract(const Region& o) { pixman_region32_subtract(&region_, &region_, o.Raw()); }

}  // namespace platform
