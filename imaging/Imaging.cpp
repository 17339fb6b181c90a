#include "imaging/Imaging.h"

#include "imaging/ResampledCache.h"
#include "platform/Platform.h"

namespace imaging {

void LoadLibraries(int) {
  // What one step can reuse at this screen size: the pictures the styles come back to, and a
  // frame's worth of freed pixel buffers for the next step's resample and snapshot.
  const platform::Size screen = platform::ScreenSize();
  PictureCache::Instance().SetLimit(PictureCache::LimitForScreen(screen.cx, screen.cy));
  ResampledCache::Instance().SetLimit(ResampledCache::LimitForScreen(screen.cx, screen.cy));
  const int width = screen.cx > 0 ? screen.cx : 1920, height = screen.cy > 0 ? screen.cy : 1080;
  platform::Image::SetPoolLimit(size_t(width) * size_t(height) * 4);
}

void ClearPictureCache() {
  PictureCache::Instance().Clear();
  ResampledCache::Instance().Clear();
}

}  // namespace imaging
