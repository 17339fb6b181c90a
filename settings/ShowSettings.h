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
  // What each picture's caption says, a sum of CaptionFlag; 0: no caption.
  int captionFlags = 0;
  // Percent the show's text and strips are scaled by, 100..400; 0: as the display asks.
  int textScale = 0;
};

// The parts of a caption, in the order they are joined.
enum CaptionFlag : int {
  CaptionDate = 1,         // the date the photo was taken
  CaptionFolder = 2,       // the name of the folder it is in
  CaptionFile = 4,         // its file name without the extension
  CaptionDescription = 8,  // the photo's own description
};
constexpr int kCaptionFlagsAll = 15;
constexpr int kTextScaleMin = 100;
constexpr int kTextScaleMax = 400;

// Styles outside 0..5 get Kaleidoscope's base, as loading turns them into Kaleidoscope.
int FrameBaseForStyle(int style);

// The display name of a style ("Slide Show"); Kaleidoscope's for styles outside 0..5.
const char* ShowStyleName(int style);

}  // namespace settings
