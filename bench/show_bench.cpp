// The show window on a real X server (Xvfb): the CPU of one banner tick, and the time from
// window creation to the first frame with a folder of 1,000 pictures against one of a single
// picture (the ratio is the cost of the scan). Creation's one-second pause and the effect's
// sleeps run on a virtual clock, so only the work is measured.
// Needs $DISPLAY (bench/run-show.sh starts a 1920x1080 Xvfb) and NOXEL_BENCH_PICTURE, a JPEG.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "show/CShowWnd.h"

namespace {

namespace fs = std::filesystem;

// A store whose picture folder holds count copies of the benchmark picture.
std::string MakeStore(int count, int style) {
  fs::path dir = fs::temp_directory_path() / ("noxel-bench-" + std::to_string(count));
  fs::create_directories(dir / "pictures");
  const char* picture = getenv("NOXEL_BENCH_PICTURE");
  for (int i = 0; i < count; ++i) {
    fs::path p = dir / "pictures" / ("p" + std::to_string(10000 + i) + ".jpg");
    if (!fs::exists(p)) fs::copy_file(picture, p);
  }
  std::ofstream(dir / "user.reg") << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\""
                                  << (dir / "pictures").string() << "/\"\n\"SSST\"=\"" << style
                                  << "\"\n\"SSTX\"=\"The banner of the show, scrolling by\"\n";
  return dir.string();
}

struct Session {
  platform::VirtualClock clock;
  Session() {
    platform::SetClock(&clock);
    if (!platform::InitX11()) std::abort();
  }
  ~Session() {
    platform::Shutdown();
    platform::SetClock(nullptr);
  }
};

void CreateToFirstFrame(benchmark::State& state) {
  const int count = int(state.range(0));
  setenv("NOXEL_REGISTRY", MakeStore(count, /*Slide Show*/ 2).c_str(), 1);
  Session session;
  platform::Size screen = platform::ScreenSize();
  for (auto _ : state) {
    CShowWnd wnd(false);
    // Create returns after the first frame and the (virtual) one-second pause.
    bool ok = wnd.Create(0, "bench", platform::WS_POPUP | platform::WS_VISIBLE,
                         {0, 0, screen.cx, screen.cy}, 0, 0);
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    wnd.DestroyWindow();
    (void)platform::PumpMessages();
    state.ResumeTiming();
  }
  state.counters["pictures"] = count;
}
BENCHMARK(CreateToFirstFrame)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BannerTick(benchmark::State& state) {
  setenv("NOXEL_REGISTRY", MakeStore(1, 2).c_str(), 1);
  Session session;
  platform::Size screen = platform::ScreenSize();
  CShowWnd wnd(false);
  (void)wnd.Create(0, "bench", platform::WS_POPUP | platform::WS_VISIBLE,
                   {0, 0, screen.cx, screen.cy}, 0, 0);
  wnd.StopAll();  // the benchmark drives the banner itself
  firstTickPending = false;
  for (auto _ : state) CShowWnd::BannerTick(&wnd);
  wnd.DestroyWindow();
}
BENCHMARK(BannerTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
