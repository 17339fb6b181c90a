#include "tools/RenderShow.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "imaging/PngFile.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "show/CShowWnd.h"

namespace {

// A show window that saves the screen after every frame tick.
class RecordingShow final : public CShowWnd {
 public:
  RecordingShow(const RenderShowOptions& options, platform::HeadlessBackend& backend)
      : CShowWnd(/*autoDelete=*/false), options_(options), backend_(backend) {}

  bool Save() {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", saved_);
    auto screen = backend_.Screen();
    std::string path = (std::filesystem::path(options_.outDir) / name).string();
    if (!screen || !imaging::SavePng(*screen, path)) {
      std::fprintf(stderr, "noxel-render: cannot write %s\n", path.c_str());
      return false;
    }
    if (options_.trace)
      std::printf("frame %d: frameCounter %d invalidRect %d %d %d %d\n", saved_, frameCounter,
                  invalidRect.left, invalidRect.top, invalidRect.right, invalidRect.bottom);
    else
      std::fprintf(stderr, "\rnoxel-render: frame %d of %d", saved_, options_.frames);
    ++saved_;
    return true;
  }

  bool failed = false;

 protected:
  platform::LResult WindowProc(uint32_t msg, platform::WParam w, platform::LParam l) override {
    platform::LResult r = CShowWnd::WindowProc(msg, w, l);
    if (msg == platform::WM_TIMER && w == FRAME_TIMER_ID && !failed) {
      failed = !Save();
      if (failed || saved_ > options_.frames) platform::PostQuitMessage(0);
    }
    return r;
  }

 private:
  const RenderShowOptions& options_;
  platform::HeadlessBackend& backend_;
  int saved_ = 0;
};

}  // namespace

int RenderShow(const RenderShowOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.outDir, ec);
  // Music would play in real time while the pictures race ahead; keep it silent.
  setenv("NOXEL_AUDIO_SINK", "fakesink", 0);
  platform::VirtualClock clock;
  platform::SetClock(&clock);
  platform::HeadlessBackend& backend = platform::InitHeadless(options.screen);
  int code = 0;
  {
    RecordingShow wnd(options, backend);
    bool running = wnd.Create(0, "noxel-render", platform::WS_POPUP | platform::WS_VISIBLE,
                              {0, 0, options.screen.cx, options.screen.cy}, 0, 0);
    if (!wnd.IsWindow()) {
      std::fprintf(stderr, "noxel-render: could not create the show window\n");
      code = 1;
    } else if (!running) {
      (void)platform::PumpMessages();
      (void)wnd.Save();
      std::fprintf(stderr, "noxel-render: the settings give no pictures to show\n");
      code = 1;
    } else if (!wnd.Save()) {
      code = 1;
    } else {
      platform::RunMessageLoop();
      if (wnd.failed) code = 1;
      if (!options.trace) std::fprintf(stderr, "\n");
    }
    if (wnd.IsWindow()) wnd.DestroyWindow();
  }
  platform::Shutdown();
  platform::SetClock(nullptr);
  return code;
}
