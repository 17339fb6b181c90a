#include "styles/COffscreenDC.h"

namespace styles {

COffscreenDC::COffscreenDC(platform::DC& target, const platform::Rect& rect)
    : targetDC(&target), coveredRect(rect) {
  if (rect.IsEmpty()) return;
  bufferDC = platform::DC::CreateMemory(rect.Width(), rect.Height());
  if (bufferDC) savedState = bufferDC->SaveDC();
}

COffscreenDC::~COffscreenDC() {
  if (!bufferDC) return;
  // The buffer's (0, 0) is the covered rectangle's top-left corner.
  targetDC->BitBlt(coveredRect.left, coveredRect.top, coveredRect.Width(), coveredRect.Height(),
                   *bufferDC, 0, 0);
  (void)bufferDC->RestoreDC(savedState);
}

}  // namespace styles
