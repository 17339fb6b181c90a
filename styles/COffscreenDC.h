#pragma once
// A frame buffer for one paint: a memory DC of the covered rectangle's size, black at first,
// whose contents reach the target in one copy when the object is destroyed, so a frame
// composed in it never shows half-drawn.

#include <memory>

#include "platform/DC.h"

namespace styles {

class COffscreenDC {
 public:
  // target must outlive this object; rect is in the target's coordinates.
  COffscreenDC(platform::DC& target, const platform::Rect& rect);
  ~COffscreenDC();
  COffscreenDC(const COffscreenDC&) = delete;
  COffscreenDC& operator=(const COffscreenDC&) = delete;

  // The buffer to draw into, its (0, 0) at the covered rectangle's top-left corner; null when
  // no buffer of that size could be had, and then nothing is copied either.
  platform::DC* Buffer() const { return bufferDC.get(); }

 private:
  platform::DC* targetDC = nullptr;
  std::unique_ptr<platform::DC> bufferDC;
  platform::Rect coveredRect;
};

}  // namespace styles
