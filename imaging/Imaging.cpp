#include "imaging/Imaging.h"

namespace imaging {

void LoadLibraries(int) {}

void ClearPictureCache() { PictureCache::Instance().Clear(); }

}  // namespace imaging
