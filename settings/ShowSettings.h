#pragma once
// What one show window runs with, as loaded from the settings store.

#include <cstdint>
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

// The order the styles take the pictures in ("SSOR").
enum class PictureOrder : int {
  Listed = 0,       // the picture list's own order, as always
  Shuffled = 1,     // every picture once per round, a new order every round and every run
  OldestFirst = 2,  // by date taken (EXIF DateTimeOriginal, else modification time), then name
  NewestFirst = 3,
};

constexpr int kMaxHoldSeconds = 3600;

struct ShowSettings {
  std::string text;
  std::string musicFile;
  std::string collectionPath;  // Single-collection set only.
  int speedFactor = 1;         // 1..4.
  int style = Kaleidoscope;
  // The frame interval is frameBase * speedFactor * 10 milliseconds.
  int frameBase = 0;
  // Seconds each picture stays ("SSHT", 1..3600); 0 keeps every style's own pace.
  int holdSeconds = 0;
  PictureOrder order = PictureOrder::Listed;
  // Pictures whose smaller side is below this many pixels are not shown ("SSMN"); 0 shows all.
  int minSize = 0;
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

// The frame timer's interval: frameBase * speedFactor * 10 ms; with a hold, Tiles fills a cell
// every holdSeconds instead.
uint32_t FrameIntervalMs(const ShowSettings& settings);

// Styles outside 0..5 get Kaleidoscope's base, as loading turns them into Kaleidoscope.
int FrameBaseForStyle(int style);

// The display name of a style ("Slide Show"); Kaleidoscope's for styles outside 0..5.
const char* ShowStyleName(int style);

}  // namespace settings
