#include "styles/COffscreenDC.h"

namespace styles {

COffscreenDC::COffscreenDC(platform::DC& target, const platform::Rect& rect)
    : targetDC(&target), coveredRect(rect) {
  if (rect.IsEmpty()) return;
  // The buffer's DC is private to this object and dies with it: no state to save or restore.
  bufferDC = platform::DC::CreateMemory(rect.Width(), rect.Height());
}

COffscreenDC::~COffscreenDC() {
  if (!bufferDC) return;
  // The buffer's (0, 0) is the covered rectangle's top-left corner.
  targetDC->BitBlt(coveredRect.left, coveredRect.top, coveredRect.Width(), coveredRect.Height(),
                   *bufferDC, 0, 0);
}

}  // namespace styles
