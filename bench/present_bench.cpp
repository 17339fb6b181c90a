// Presenting whole frames to the X server: the backend's Present against a bare MIT-SHM put of
// the same frame written out here (copy into one segment, put, wait for the completion event).
// The backend is measured twice: presenting a frame in ordinary memory (which it copies into a
// segment), and with the frame written into the framebuffer it offers (the segment itself),
// waiting for the server before each write as the window layer does. All run in the same
// process against the same server; the ratios are printed at the end.
// Needs $DISPLAY with a screen of at least 3840x2160 (bench/run-present.sh starts one).

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/Image.h"
#include "platform/x11/X11Backend.h"

namespace {

struct FrameSize {
  int width;
  int height;
};
constexpr FrameSize kSizes[] = {{1920, 1080}, {3840, 2160}};

std::unique_ptr<platform::Image> Frame(int width, int height) {
  auto image = platform::Image::Create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->Row(y)[x] = uint32_t(x * 3 + y * 5) & 0xFFFFFF;
  }
  return image;
}

// The backend and a full-screen window of the benchmark's size; null, with the benchmark
// skipped, without a display.
std::unique_ptr<platform::X11Backend> OpenWithWindow(benchmark::State& state, int width, int height,
                                                     platform::WindowId& window) {
  auto backend = platform::X11Backend::Open(nullptr);
  if (!backend) {
    state.SkipWithError("no display");
    return nullptr;
  }
  platform::NativeWindowDesc desc;
  desc.rect = platform::Rect::FromXYWH(0, 0, width, height);
  desc.topmost = true;
  window = backend->CreateWindow(desc);
  return backend;
}

void BackendPresent(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  platform::WindowId window = 0;
  auto backend = OpenWithWindow(state, width, height, window);
  if (!backend) return;
  auto frame = Frame(width, height);
  for (auto _ : state) backend->Present(window, *frame, frame->Bounds());
  // Counts the server's work still queued when the loop ends.
  (void)backend->PointerPosition();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame->ByteSize()));
  backend->DestroyWindow(window);
}

void BackendFramebufferPresent(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  platform::WindowId window = 0;
  auto backend = OpenWithWindow(state, width, height, window);
  if (!backend) return;
  auto own = backend->CreateFramebuffer(window, {width, height});
  if (!own) {
    state.SkipWithError("the server offers no shared framebuffer");
    backend->DestroyWindow(window);
    return;
  }
  auto frame = Frame(width, height);
  for (auto _ : state) {
    backend->WaitPresented(window);
    std::memcpy(own->Bits(), frame->Bits(), frame->ByteSize());
    backend->Present(window, *own, own->Bounds());
  }
  backend->WaitPresented(window);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame->ByteSize()));
  backend->DestroyWindow(window);
}

void BareShmPut(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    state.SkipWithError("no display");
    xcb_disconnect(c);
    return;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, screen->root_depth, window, screen->root, 0, 0, uint16_t(width),
                    uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  const size_t bytes = size_t(width) * size_t(height) * 4;
  const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* memory = shmat(shmId, nullptr, 0);
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  free(xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(shmId), 1)));
  shmctl(shmId, IPC_RMID, nullptr);
  auto frame = Frame(width, height);
  for (auto _ : state) {
    std::memcpy(memory, frame->Bits(), bytes);
    xcb_shm_put_image(c, window, gc, uint16_t(width), uint16_t(height), 0, 0, uint16_t(width),
                      uint16_t(height), 0, 0, screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, seg,
                      0);
    xcb_flush(c);
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
      const bool done = (ev->response_type & 0x7F) == ext->first_event + XCB_SHM_COMPLETION;
      free(ev);
      if (done) break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  xcb_shm_detach(c, seg);
  shmdt(memory);
  xcb_disconnect(c);
}

// Keeps the console output and remembers each run's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const FrameSize& s : kSizes) {
    benchmark::RegisterBenchmark("BackendPresent", BackendPresent)
        ->Args({s.width, s.height})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BackendFramebufferPresent", BackendFramebufferPresent)
        ->Args({s.width, s.height})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareShmPut", BareShmPut)
        ->Args({s.width, s.height})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const FrameSize& s : kSizes) {
    const std::string args = "/" + std::to_string(s.width) + "/" + std::to_string(s.height);
    const auto bare = reporter.times.find("BareShmPut" + args + "/real_time");
    if (bare == reporter.times.end() || bare->second <= 0) continue;
    for (const char* name : {"BackendPresent", "BackendFramebufferPresent"}) {
      const auto ours = reporter.times.find(name + args + "/real_time");
      if (ours == reporter.times.end()) continue;
      std::printf("%dx%d: %s / bare MIT-SHM = %.2f (target at most 1.50)\n", s.width, s.height,
                  name, ours->second / bare->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
