#pragma once
// GIF through giflib: the first frame on its logical screen. The transparent index keeps its
// palette colour, so the show's transparency-by-colour rule sees it.

#include <memory>

#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

// Null when the file does not decode or announces a canvas over the decode budget
// (DecodeBudget.h).
std::unique_ptr<platform::Image> DecodeGif(const SourceFile& file);

}  // namespace imaging
