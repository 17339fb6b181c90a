// The show window on a real X server (Xvfb): the CPU of one banner tick, and the time from
// window creation to the first frame with a folder of 1,000 pictures against one of a single
// picture (the ratio is the cost of the scan). Creation's one-second pause and the effect's
// sleeps run on a virtual clock, so only the work is measured.
// Bouncing slides and Tunnel on the real clock at the fastest speed: paints per second (Bouncing
// slides' timer asks for 100) and the process's CPU time per paint, over everything and over the
// steady paints (no sprite made, no picture decoded); these run on the display the saver would
// choose, so a Wayland session measures the Wayland backend.
// Needs $DISPLAY (bench/run-show.sh starts an Xvfb of each screen size) and NOXEL_BENCH_PICTURE,
// a JPEG.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "show/CShowWnd.h"
#include "styles/Tunnel.h"

namespace {

namespace fs = std::filesystem;

// A store whose picture folder holds count copies of the benchmark picture.
std::string MakeStore(int count, int style, int speed = 2) {
  fs::path dir = fs::temp_directory_path() / ("noxel-bench-" + std::to_string(count));
  fs::create_directories(dir / "pictures");
  const char* picture = getenv("NOXEL_BENCH_PICTURE");
  for (int i = 0; i < count; ++i) {
    fs::path p = dir / "pictures" / ("p" + std::to_string(10000 + i) + ".jpg");
    if (!fs::exists(p)) fs::copy_file(picture, p);
  }
  std::ofstream(dir / "user.reg")
      << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\""
      << (dir / "pictures").string() << "/\"\n\"SSST\"=\"" << style << "\"\n\"SSSP\"=\"" << speed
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

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Counts the paints, and the CPU spent in the steady ones: for Bouncing slides the frames that
// make no sprite, for Tunnel the steps after a picture's first (which decodes it).
class CountingShow final : public CShowWnd {
 public:
  CountingShow() : CShowWnd(false) {}
  int paints = 0;
  int firstSteadyPaint = 0, lastSteadyPaint = 0;  // their numbers among all paints
  int steadyPaints = 0;
  double steadyCpuMs = 0;
  // The first and the last steady paint, for the rate while the show runs, without its start
  // (the pause before the first frame) and its end.
  std::chrono::steady_clock::time_point firstSteady, lastSteady;

 protected:
  platform::LResult WindowProc(uint32_t msg, platform::WParam w, platform::LParam l) override {
    if (msg != platform::WM_PAINT) return CShowWnd::WindowProc(msg, w, l);
    const bool tunnel = showSettings.style == settings::Tunnel;
    const bool steady = tunnel ? styles::GetTunnelCursors().step != 0 : sprite != nullptr;
    const double before = ProcessCpuMs();
    platform::LResult r = CShowWnd::WindowProc(msg, w, l);
    ++paints;
    if (steady && (tunnel || sprite)) {
      lastSteady = std::chrono::steady_clock::now();
      lastSteadyPaint = paints;
      if (steadyPaints++ == 0) firstSteady = lastSteady, firstSteadyPaint = paints;
      steadyCpuMs += ProcessCpuMs() - before;
    }
    return r;
  }
};

// Runs the real saver's loop with one style at the fastest speed for a few seconds: Bouncing
// slides (4) with one picture, Tunnel (5) with the pictures of $NOXEL_BENCH_FOLDER.
void StyleSteps(benchmark::State& state) {
  const int style = int(state.range(0));
  std::string store = MakeStore(1, style, /*fastest*/ 0);
  if (const char* folder = getenv("NOXEL_BENCH_FOLDER"); folder && style == settings::Tunnel) {
    std::ofstream(fs::path(store) / "user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" << folder
        << "/\"\n\"SSSP\"=\"0\"\n\"SSST\"=\"" << style << "\"\n\"SSTX\"=\"The banner\"\n";
  }
  setenv("NOXEL_REGISTRY", store.c_str(), 1);
  if (!platform::InitDisplay()) std::abort();
  platform::Size screen = platform::ScreenSize();
  for (auto _ : state) {
    CountingShow wnd;
    if (!wnd.Create(0, "bench", platform::WS_POPUP | platform::WS_VISIBLE,
                    {0, 0, screen.cx, screen.cy}, 0, 0))
      std::abort();
    platform::SetMainWindow(&wnd);
    const int paints0 = wnd.paints;
    const double cpu0 = ProcessCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    const platform::WindowId id = wnd.GetSafeHwnd();
    std::thread stop([id] {
      std::this_thread::sleep_for(std::chrono::seconds(8));
      (void)platform::PostMessage(id, platform::WM_CLOSE);
    });
    (void)platform::RunMessageLoop();
    stop.join();
    const double wallS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const int frames = wnd.paints - paints0;
    state.counters["paints_per_s"] = frames / wallS;
    // Every paint after the first steady one up to the last, over that time.
    const double runningS = std::chrono::duration<double>(wnd.lastSteady - wnd.firstSteady).count();
    if (runningS > 0)
      state.counters["running_paints_per_s"] =
          (wnd.lastSteadyPaint - wnd.firstSteadyPaint) / runningS;
    state.counters["cpu_ms_per_paint"] = (ProcessCpuMs() - cpu0) / frames;
    state.counters["steady_cpu_ms"] = wnd.steadyPaints ? wnd.steadyCpuMs / wnd.steadyPaints : 0;
    state.counters["screen_width"] = screen.cx;
  }
  platform::Shutdown();
}
BENCHMARK(StyleSteps)
    ->ArgName("style")
    ->Arg(settings::BouncingSlides)
    ->Arg(settings::Tunnel)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
