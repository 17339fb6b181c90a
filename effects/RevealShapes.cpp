#include "effects/RevealShapes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace imaging {

namespace {

using platform::Rect;

// position of step out of steps along length, rounded down.
int At(int length, int step, int steps) { return int(int64_t(length) * step / steps); }

// Adds a \ b for rectangles where b lies within a (b may be empty).
void AddFrame(const Rect& a, const Rect& b, std::vector<Rect>& out) {
  if (b.IsEmpty()) {
    out.push_back(a);
    return;
  }
  out.push_back({a.left, a.top, a.right, b.top});
  out.push_back({a.left, b.bottom, a.right, a.bottom});
  out.push_back({a.left, b.top, b.left, b.bottom});
  out.push_back({b.right, b.top, a.right, b.bottom});
}

Rect CentredBox(int width, int height, int step, int steps) {
  const int bw = At(width, step, steps), bh = At(height, step, steps);
  const int left = (width - bw) / 2, top = (height - bh) / 2;
  return {left, top, left + bw, top + bh};
}

// Up to two revealed intervals of a row.
struct Spans {
  int count = 0;
  int left[2] = {0, 0};
  int right[2] = {0, 0};
  void Add(int l, int r, int width) {
    l = std::max(l, 0), r = std::min(r, width);
    if (r > l) left[count] = l, right[count] = r, ++count;
  }
};

using RowShape = std::function<Spans(int y, double progress)>;

// Turns a row shape into steps: each step adds what its rows gained since the last step.
RevealStep FromRows(int height, RowShape shape) {
  auto previous = std::make_shared<std::vector<Spans>>(size_t(height));
  return [=](int step, int steps, std::vector<Rect>& out) {
    const double progress = double(step) / steps;
    for (int y = 0; y < height; ++y) {
      const Spans now = shape(y, progress);
      const Spans& before = (*previous)[size_t(y)];
      for (int i = 0; i < now.count; ++i) {
        // Cut out what was already revealed; shapes only grow, so at most two pieces remain.
        int l = now.left[i], r = now.right[i];
        std::vector<std::pair<int, int>> pieces{{l, r}};
        for (int j = 0; j < before.count; ++j) {
          std::vector<std::pair<int, int>> next;
          for (auto [pl, pr] : pieces) {
            if (before.right[j] <= pl || before.left[j] >= pr) {
              next.push_back({pl, pr});
              continue;
            }
            if (pl < before.left[j]) next.push_back({pl, before.left[j]});
            if (before.right[j] < pr) next.push_back({before.right[j], pr});
          }
          pieces.swap(next);
        }
        for (auto [pl, pr] : pieces) out.push_back({pl, y, pr, y + 1});
      }
      (*previous)[size_t(y)] = now;
    }
  };
}

}  // namespace

RevealStep Wipe(int width, int height, Edge from) {
  return [=](int step, int steps, std::vector<Rect>& out) {
    const int x0 = At(width, step - 1, steps), x1 = At(width, step, steps);
    const int y0 = At(height, step - 1, steps), y1 = At(height, step, steps);
    switch (from) {
      case Edge::Left:
        out.push_back({x0, 0, x1, height});
        break;
      case Edge::Right:
        out.push_back({width - x1, 0, width - x0, height});
        break;
      case Edge::Top:
        out.push_back({0, y0, width, y1});
        break;
      case Edge::Bottom:
        out.push_back({0, height - y1, width, height - y0});
        break;
    }
  };
}

RevealStep BoxOut(int width, int height) {
  return [=](int step, int steps, std::vector<Rect>& out) {
    AddFrame(CentredBox(width, height, step, steps), CentredBox(width, height, step - 1, steps),
             out);
  };
}

RevealStep BoxIn(int width, int height) {
  return [=](int step, int steps, std::vector<Rect>& out) {
    AddFrame(CentredBox(width, height, steps - step + 1, steps),
             CentredBox(width, height, steps - step, steps), out);
  };
}

RevealStep Split(int width, int height, Axis line) {
  return [=](int step, int steps, std::vector<Rect>& out) {
    if (line == Axis::Vertical) {
      const Rect now = CentredBox(width, height, step, steps),
                 before = CentredBox(width, height, step - 1, steps);
      out.push_back({now.left, 0, before.IsEmpty() ? now.right : before.left, height});
      if (!before.IsEmpty()) out.push_back({before.right, 0, now.right, height});
    } else {
      const Rect now = CentredBox(width, height, step, steps),
                 before = CentredBox(width, height, step - 1, steps);
      out.push_back({0, now.top, width, before.IsEmpty() ? now.bottom : before.top});
      if (!before.IsEmpty()) out.push_back({0, before.bottom, width, now.bottom});
    }
  };
}

RevealStep Cross(int width, int height) {
  return [=](int step, int steps, std::vector<Rect>& out) {
    const Rect now = CentredBox(width, height, step, steps);
    const Rect before = CentredBox(width, height, step - 1, steps);
    // A horizontal and a vertical band widening together; where they cross is drawn twice.
    if (before.IsEmpty()) {
      out.push_back({0, now.top, width, now.bottom});
      out.push_back({now.left, 0, now.right, height});
      return;
    }
    out.push_back({0, now.top, width, before.top});
    out.push_back({0, before.bottom, width, now.bottom});
    out.push_back({now.left, 0, before.left, height});
    out.push_back({before.right, 0, now.right, height});
  };
}

RevealStep Blinds(int width, int height, Axis slats) {
  constexpr int kSlats = 12;
  return [=](int step, int steps, std::vector<Rect>& out) {
    const int length = slats == Axis::Horizontal ? height : width;
    // Slats at least as thick as there are steps, so that every step shows a change.
    const int slat = std::max({1, (length + kSlats - 1) / kSlats, std::min(length, steps)});
    const int a = At(slat, step - 1, steps), b = At(slat, step, steps);
    if (b <= a) return;
    for (int s = 0; s < length; s += slat) {
      if (slats == Axis::Horizontal) {
        out.push_back({0, s + a, width, std::min(height, s + b)});
      } else {
        out.push_back({s + a, 0, std::min(width, s + b), height});
      }
    }
  };
}

RevealStep Checkerboard(int width, int height) {
  constexpr int kCells = 8;
  return [=](int step, int steps, std::vector<Rect>& out) {
    const int cw = std::max(1, (width + kCells - 1) / kCells);
    const int ch = std::max(1, (height + kCells - 1) / kCells);
    // The first half of the steps fills one colour of the board from the left, the second
    // half the other; a cell's wipe runs over twice its width so that the halves join up.
    const int a = At(2 * cw, step - 1, steps), b = At(2 * cw, step, steps);
    for (int row = 0; row * ch < height; ++row) {
      for (int col = 0; col * cw < width; ++col) {
        const int offset = ((row + col) & 1) ? cw : 0;
        const int l = std::max(a - offset, 0), r = std::min(b - offset, cw);
        if (r <= l) continue;
        out.push_back({col * cw + l, row * ch, std::min(width, col * cw + r),
                       std::min(height, (row + 1) * ch)});
      }
    }
  };
}

RevealStep BlockDissolve(int width, int height) {
  const int block = std::clamp(std::min(width, height) / 40, 8, 64);
  const int cols = (width + block - 1) / block, rows = (height + block - 1) / block;
  auto order = std::make_shared<std::vector<int>>(size_t(cols) * size_t(rows));
  std::iota(order->begin(), order->end(), 0);
  // A fixed shuffle: the same picture always dissolves the same way, which the effect sheets
  // and the tests rely on.
  uint32_t seed = 0x9E3779B9u;
  for (size_t i = order->size(); i > 1; --i) {
    seed = seed * 1664525u + 1013904223u;
    std::swap((*order)[i - 1], (*order)[(seed >> 8) % i]);
  }
  return [=](int step, int steps, std::vector<Rect>& out) {
    const int total = int(order->size());
    for (int i = At(total, step - 1, steps); i < At(total, step, steps); ++i) {
      const int cell = (*order)[size_t(i)];
      const int x = (cell % cols) * block, y = (cell / cols) * block;
      out.push_back({x, y, std::min(width, x + block), std::min(height, y + block)});
    }
  };
}

RevealStep CircleOut(int width, int height) {
  const double cx = width / 2.0, cy = height / 2.0, reach = std::hypot(cx, cy);
  return FromRows(height, [=](int y, double p) {
    Spans s;
    const double r = p * reach, dy = y + 0.5 - cy;
    if (std::fabs(dy) > r) return s;
    const double half = std::sqrt(r * r - dy * dy);
    s.Add(int(std::floor(cx - half)), int(std::ceil(cx + half)), width);
    return s;
  });
}

RevealStep CircleIn(int width, int height) {
  const double cx = width / 2.0, cy = height / 2.0, reach = std::hypot(cx, cy);
  return FromRows(height, [=](int y, double p) {
    Spans s;
    const double r = (1.0 - p) * reach, dy = y + 0.5 - cy;
    if (std::fabs(dy) >= r) {
      s.Add(0, width, width);
      return s;
    }
    const double half = std::sqrt(r * r - dy * dy);
    s.Add(0, int(std::ceil(cx - half)), width);
    s.Add(int(std::floor(cx + half)), width, width);
    return s;
  });
}

RevealStep DiamondOut(int width, int height) {
  const double cx = width / 2.0, cy = height / 2.0;
  return FromRows(height, [=](int y, double p) {
    Spans s;
    const double dy = std::fabs(y + 0.5 - cy) / std::max(cy, 0.5);
    const double half = (2.0 * p - dy) * cx;
    if (half > 0) s.Add(int(std::floor(cx - half)), int(std::ceil(cx + half)), width);
    return s;
  });
}

RevealStep DiagonalWipe(int width, int height) {
  return FromRows(height, [=](int y, double p) {
    Spans s;
    const double reach = (2.0 * p - (y + 0.5) / height) * width;
    if (reach > 0) s.Add(0, int(std::ceil(reach)), width);
    return s;
  });
}

}  // namespace imaging
