#pragma once
// A set of pixels as a union of rectangles: an RAII owner of a pixman region.

#include <pixman.h>

#include <vector>

#include "platform/Types.h"

namespace platform {

class Region {
 public:
  Region();
  explicit Region(const Rect& r);
  Region(const Region& o);
  Region& operator=(const Region& o);
  ~Region();

  bool IsEmpty() const;
  Rect Bounds() const;
  std::vector<Rect> Rects() const;
  bool Contains(Point p) const;

  void Clear();
  void Unite(const Rect& r);
  void Unite(const Region& o);
  void Intersect(const Rect& r);
  void Intersect(const Region& o);
  void Subtract(const Rect& r);
  void Subtract(const Region& o);

  const pixman_region32_t* Raw() const { return &region_; }
  pixman_region32_t* Raw() { return &region_; }

 private:
  pixman_region32_t region_;
};

}  // namespace platform
