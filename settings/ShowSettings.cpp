#include "settings/ShowSettings.h"

namespace settings {

namespace {

struct StyleInfo {
  const char* name;
  int frameBase;
};

constexpr StyleInfo kStyles[kShowStyleCount] = {
    {"Kaleidoscope", 2},   {"Tiles", 50},          {"Slide Show", 20},
    {"Random slides", 60}, {"Bouncing slides", 1}, {"Tunnel", 5},
};

const StyleInfo& Info(int style) {
  return kStyles[(style >= 0 && style < kShowStyleCount) ? style : Kaleidoscope];
}

}  // namespace

int FrameBaseForStyle(int style) { return Info(style).frameBase; }

const char* ShowStyleName(int style) { return Info(style).name; }

uint32_t FrameIntervalMs(const ShowSettings& settings) {
  if (settings.style == Tiles && settings.holdSeconds > 0)
    return uint32_t(settings.holdSeconds) * 1000u;
  return uint32_t(settings.frameBase * settings.speedFactor * 10);
}

}  // namespace settings
