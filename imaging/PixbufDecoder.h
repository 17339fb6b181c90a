#pragma once
// Every other format through gdk-pixbuf's loaders: BMP in all its variants, PNG, TIFF and
// whatever else is installed. Alpha is composed over black, the show's background.

#include <memory>

#include "imaging/SourceFile.h"
#include "platform/Image.h"

namespace imaging {

// The size the file announces, read without decoding; false when no loader knows it.
[[nodiscard]] bool ReadPixbufHeader(const SourceFile& file, int& width, int& height);
// Null when the file does not decode or announces a canvas over the decode
// budget (DecodeBudget.h).
std::unique_ptr<platform::Image> DecodePixbuf(const SourceFile& file);

}  // namespace imaging
