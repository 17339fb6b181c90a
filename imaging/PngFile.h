#pragma once
// Writing a picture as an 8-bit RGB PNG (tests and developer tools).

#include <string>

#include "platform/Image.h"

namespace imaging {

[[nodiscard]] bool SavePng(const platform::Image& image, const std::string& path);

}  // namespace imaging
