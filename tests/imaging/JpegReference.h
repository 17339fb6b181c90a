#pragma once
// What libjpeg alone makes of a JPEG file, for the decodes that split its work to be held to,
// byte for byte.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace jpegreference {

struct Reference {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // BGRX rows
};

// libjpeg's decode of the bytes at num/denom, warnings and all; empty where it fails.
Reference Decode(const std::string& bytes, int denom, int num = 1);
Reference Pixels(const platform::Image& image);
// Fails the test at the first pixel that differs.
void ExpectSamePixels(const Reference& got, const Reference& single, const std::string& what);
// Fine detail in every channel, so that chroma upsampling shows across band edges.
platform::Color Busy(int x, int y);

}  // namespace jpegreference
