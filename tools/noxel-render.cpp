// noxel-render: a developer tool that runs the show headless and writes what it shows.
//
//   noxel-render --list
//       prints the picture list the current settings give, one path a line, in the order the
//       show takes them (a shuffle: its first round); exits 0 when the
//       show could run, 1 otherwise.
//   noxel-render [--screen WxH[+WxH...]] [--frames N] --out DIR [--trace]
//       runs the show of the current settings on an in-memory screen under a virtual clock and
//       writes the screen after the first paint and after each of the next N frame ticks
//       (frame-000.png, ...); --trace prints the frame counter and invalidRect per frame.
//       Several sizes joined by "+" are monitors side by side, one show on each, as the
//       full-screen saver runs them; each PNG is then the whole screen.
//   noxel-render --effects DIR
//       writes a contact sheet PNG per transition effect.
//
// The settings store is the user's, or the folder named by NOXEL_REGISTRY.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ExifData.h"
#include "settings/LoadSettings.h"
#include "settings/PictureDeck.h"
#include "tools/EffectSheet.h"
#include "tools/RenderShow.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "usage: noxel-render --list\n"
               "       noxel-render [--screen WxH[+WxH...]] [--frames N] --out DIR [--trace]\n"
               "       noxel-render --effects DIR\n");
  return kExitUsage;
}

int RunList() {
  settings::ShowSettings showSettings;
  settings::PictureList pictures;
  const bool ok = settings::LoadSettings(showSettings, pictures);
  // In the order the show takes them: a shuffle's first round (its seed is this run's own, as
  // every show's is), or by date once the dates are in.
  settings::PictureDeck deck;
  deck.Start(pictures, showSettings.order, uint64_t(std::time(nullptr)) ^ uint64_t(getpid()) << 32,
             imaging::ReadDateTaken);
  deck.WaitForDates();
  for (size_t i = 0; i < deck.size(); ++i) std::printf("%s\n", deck.Path(0, i).c_str());
  return ok ? 0 : 1;
}

int RunEffects(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!tools::WriteEffectSheets(dir)) {
    std::fprintf(stderr, "noxel-render: could not write the effect sheets to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

bool ParseSize(const std::string& text, platform::Size& size) {
  int w = 0, h = 0, used = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%n", &w, &x, &h, &used) != 3 || (x != 'x' && x != 'X') ||
      size_t(used) != text.size())
    return false;
  if (w < 100 || h < 100 || w > 16384 || h > 16384) return false;
  size = {w, h};
  return true;
}

// "WxH", or several "WxH" joined by "+": monitors side by side.
bool ParseScreen(const char* text, RenderShowOptions& options) {
  constexpr size_t kMaxMonitors = 16;
  std::vector<platform::Size> sizes;
  std::string rest = text;
  for (;;) {
    size_t plus = rest.find('+');
    platform::Size size;
    if (!ParseSize(rest.substr(0, plus), size)) return false;
    sizes.push_back(size);
    if (plus == std::string::npos) break;
    rest = rest.substr(plus + 1);
  }
  if (sizes.size() > kMaxMonitors) return false;
  int width = 0;
  for (const platform::Size& s : sizes) width += s.cx;
  if (width > 16384) return false;
  options.screen = sizes.front();
  options.monitors = sizes.size() > 1 ? sizes : std::vector<platform::Size>{};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { None, List, Frames, Effects } mode = Mode::None;
  RenderShowOptions frames;
  std::string effectsDir;
  for (int i = 1; i < argc; ++i) {
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (std::strcmp(argv[i], "--list") == 0) {
      mode = Mode::List;
    } else if (std::strcmp(argv[i], "--effects") == 0) {
      const char* v = value();
      if (!v) return Usage();
      effectsDir = v;
      mode = Mode::Effects;
    } else if (std::strcmp(argv[i], "--screen") == 0) {
      const char* v = value();
      if (!v || !ParseScreen(v, frames)) return Usage();
    } else if (std::strcmp(argv[i], "--frames") == 0) {
      const char* v = value();
      if (!v || std::atoi(v) < 0) return Usage();
      frames.frames = std::atoi(v);
    } else if (std::strcmp(argv[i], "--out") == 0) {
      const char* v = value();
      if (!v) return Usage();
      frames.outDir = v;
      mode = Mode::Frames;
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      frames.trace = true;
    } else {
      return Usage();
    }
  }
  switch (mode) {
    case Mode::List:
      return RunList();
    case Mode::Frames:
      return RenderShow(frames);
    case Mode::Effects:
      return RunEffects(effectsDir);
    case Mode::None:
      break;
  }
  return Usage();
}
