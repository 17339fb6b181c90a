#pragma once
// What one show window runs with, as loaded from the settings store.

#include <string>

namespace settings {

enum ShowStyle : int {
  Kaleidoscope = 0,
  Tiles = 1,
  SlideShow = 2,
  RandomSlides = 3,
  BouncingSlides = 4,
  Tunnel = 5,
};

constexpr int kShowStyleCount = 6;

struct ShowSettings {
  std::string text;
  std::string musicFile;
  std::string collectionPath;  // Single-collection set only.
  int speedFactor = 1;         // 1..4.
  int style = Kaleidoscope;
  // The frame interval is frameBase * speedFactor * 10 milliseconds.
  int frameBase = 0;
};

// Styles outside 0..5 get Kaleidoscope's base, as loading turns them into Kaleidoscope.
int FrameBaseForStyle(int style);

// The display name of a style ("Slide Show"); Kaleidoscope's for styles outside 0..5.
const char* ShowStyleName(int style);

}  // namespace settings
