#pragma once
// Plain value types shared by the whole platform layer and the system's code.

#include <algorithm>
#include <cstdint>

namespace platform {

// An X11 window id (the headless backend hands out ids of its own). 0 means "no window".
using WindowId = uint32_t;

// 24-bit RGB as 0xRRGGBB: black 0, white 0xFFFFFF.
using Color = uint32_t;

constexpr Color RGB(uint8_t r, uint8_t g, uint8_t b) {
  return (Color(r) << 16) | (Color(g) << 8) | b;
}

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

// (left, top, right, bottom); right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static constexpr Rect FromXYWH(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr Rect Intersected(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    return r.IsEmpty() ? Rect{} : r;
  }
  constexpr Rect Offset(int dx, int dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  constexpr bool Contains(Point p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace platform
