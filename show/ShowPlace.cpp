#include "show/ShowPlace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/Clock.h"
#include "show/CShowWnd.h"
#include "styles/BouncingSlides.h"
#include "styles/Kaleidoscope.h"
#include "styles/SlideShow.h"
#include "styles/Tiles.h"
#include "styles/Tunnel.h"

namespace {
constexpr int kMaxShows = 64;
}  // namespace

std::string FormatShowPlace(ShowPlace place) {
  return std::to_string(place.index) + "/" + std::to_string(place.count);
}

ShowPlace ParseShowPlace(const char* text) {
  if (!text) return {};
  int k = 0, n = 0, used = 0;
  if (std::sscanf(text, "%d/%d%n", &k, &n, &used) != 2 || text[used] != '\0') return {};
  if (n < 1 || n > kMaxShows || k < 0 || k >= n) return {};
  return {k, n};
}

namespace {
ShowPlace& ReadProcessShowPlace() {
  static std::once_flag once;
  static ShowPlace place;
  std::call_once(once, [] {
    place = ParseShowPlace(std::getenv(kShowPlaceVariable));
    unsetenv(kShowPlaceVariable);
  });
  return place;
}
}  // namespace

ShowPlace ProcessShowPlace() { return ReadProcessShowPlace(); }

void SetProcessShowPlace(ShowPlace place) { ReadProcessShowPlace() = place; }

int StartPicture(ShowPlace place, int pictureCount) {
  if (place.count <= 1 || pictureCount <= 0) return 0;
  return int(int64_t(place.index) * pictureCount / place.count);
}

void ApplyShowPlace(CShowWnd& wnd, ShowPlace place) {
  if (place.count <= 1) return;
  // One music stream for the whole screen, played by the saver that runs the shows.
  if (place.musicElsewhere) wnd.showSettings.musicFile.clear();
  if (place.index == 0) return;
  // Shows started in the same second would otherwise draw the same random pictures.
  std::srand(unsigned(platform::Time()) + unsigned(place.index) * 7919u);
  styles::ForgetRandomSlidesDraw();
  const int first = StartPicture(place, int(wnd.pictures.size()));
  frameCounter = first;
  // A Tiles grid shows three pictures from its first on; one that would run past the list's end
  // would start over at picture 0, like the first show.
  styles::SetTilesStartPicture(std::max(0, std::min(first, int(wnd.pictures.size()) - 3)));
  styles::SetKaleidoscopeStartPicture(first);
  styles::SetBounceStartPicture(first);
  styles::SetTunnelStartPicture(first);
  styles::SetRandomSlidesStartPicture(first);
}
