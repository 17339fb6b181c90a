#include "tools/RenderShow.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "imaging/PngFile.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "show/CShowWnd.h"
#include "show/ShowPlace.h"

namespace {

// A show window that saves the screen after every frame tick.
class RecordingShow final : public CShowWnd {
 public:
  RecordingShow(const RenderShowOptions& options, platform::HeadlessBackend& backend)
      : CShowWnd(/*autoDelete=*/false), options_(options), backend_(backend) {}

  bool Save() {
    if (options_.frameFd >= 0) return SendFrame();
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

  // Hands the screen to the parent process, which composes the whole screen.
  bool SendFrame() {
    auto screen = backend_.Screen();
    if (!screen) return false;
    const char* p = reinterpret_cast<const char*>(screen->Bits());
    size_t left = screen->ByteSize();
    while (left > 0) {
      ssize_t n = ::write(options_.frameFd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= size_t(n);
    }
    if (options_.trace) {
      std::printf("monitor %d frame %d: frameCounter %d invalidRect %d %d %d %d\n",
                  options_.monitor, saved_, frameCounter, invalidRect.left, invalidRect.top,
                  invalidRect.right, invalidRect.bottom);
      std::fflush(stdout);
    }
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

// Reads exactly size bytes; false at the end of the stream or on an error.
bool ReadAll(int fd, char* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// One process per monitor, as the saver runs them, each rendering its show headless at its
// monitor's size and place in the list and sending every frame through a pipe; this process
// puts the frames side by side.
int RenderMultiShow(const RenderShowOptions& options) {
  const int count = int(options.monitors.size());
  int width = 0, height = 0;
  for (const platform::Size& m : options.monitors) {
    width += m.cx;
    height = std::max(height, m.cy);
  }
  std::fflush(nullptr);
  struct Show {
    pid_t pid = -1;
    int fd = -1;
  };
  std::vector<Show> shows;
  for (int k = 0; k < count; ++k) {
    int fds[2];
    if (::pipe(fds) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      for (const Show& s : shows) ::close(s.fd);
      setenv(kShowPlaceVariable, FormatShowPlace({k, count}).c_str(), 1);
      RenderShowOptions one = options;
      one.monitors.clear();
      one.screen = options.monitors[size_t(k)];
      one.frameFd = fds[1];
      one.monitor = k;
      const int code = RenderShow(one);
      std::fflush(nullptr);
      _exit(code);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      break;
    }
    shows.push_back({pid, fds[0]});
  }
  int code = int(shows.size()) == count ? 0 : 1;
  for (int frame = 0; code == 0 && frame <= options.frames; ++frame) {
    auto whole = platform::Image::Create(width, height);
    if (!whole) {
      code = 1;
      break;
    }
    bool complete = true;
    int x = 0;
    for (int k = 0; k < count && complete; ++k) {
      const platform::Size m = options.monitors[size_t(k)];
      auto part = platform::Image::CreateForOverwrite(m.cx, m.cy);
      complete = part && ReadAll(shows[size_t(k)].fd, reinterpret_cast<char*>(part->Bits()),
                                 part->ByteSize());
      if (!complete) break;
      for (int y = 0; y < m.cy; ++y) std::memcpy(whole->Row(y) + x, part->Row(y), size_t(m.cx) * 4);
      x += m.cx;
    }
    if (!complete && frame > 0) break;  // a show ended early; its status tells why
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", frame);
    std::string path = (std::filesystem::path(options.outDir) / name).string();
    if (!imaging::SavePng(*whole, path)) {
      std::fprintf(stderr, "noxel-render: cannot write %s\n", path.c_str());
      code = 1;
    }
    if (!complete) break;
    if (!options.trace)
      std::fprintf(stderr, "\rnoxel-render: frame %d of %d", frame, options.frames);
  }
  if (!options.trace) std::fprintf(stderr, "\n");
  for (const Show& s : shows) ::close(s.fd);
  for (const Show& s : shows) {
    int status = 0;
    if (::waitpid(s.pid, &status, 0) != s.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      code = 1;
  }
  return code;
}

}  // namespace

int RenderShow(const RenderShowOptions& options) {
  if (options.monitors.size() > 1) {
    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    return RenderMultiShow(options);
  }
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
      if (!options.trace && options.frameFd < 0) std::fprintf(stderr, "\n");
    }
    if (wnd.IsWindow()) wnd.DestroyWindow();
  }
  platform::Shutdown();
  platform::SetClock(nullptr);
  return code;
}
