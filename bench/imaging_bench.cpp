// Imaging benchmark over camera-like photographs (bench/setup-photos.sh). For each picture and
// screen box it reports the first load + fit + resample with a cold cache, against libvips'
// vips_thumbnail in this process (started and warmed before timing), against a bare
// libjpeg-turbo scaled decode + pixman bilinear pipeline, and against libjpeg-turbo's decode
// alone at the scale Noxel decodes at, the entropy-decode floor; wall time and this process's
// CPU time side by side, since Noxel and libvips scale on several threads. Then the first load
// in a fresh process, as the saver meets it; a cached step, the CPU per presented effect step,
// and the peak memory of showing a 48 MP photo on a 1920x1080 screen. Photos named *-rst.jpg
// carry restart markers, which let Noxel decode a baseline picture in bands; without them it
// streams the MCUs from several threads. The floor stays the decode on one thread.
// Usage: imaging_bench PHOTO.jpg...   (imaging_bench --first-load PHOTO W H: one fresh load;
// --later-load PHOTO W H: the same as a later picture of a show, its first one decoded)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "effects/PaintEffect.h"
#include "imaging/Imaging.h"
#include "imaging/PictureCache.h"
#include "platform/Clock.h"

#ifdef NOXEL_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
double Median(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    f();
    t.push_back(Ms(a, Clock::now()));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Wall and CPU time of one run.
struct Times {
  double wall = 0;
  double cpu = 0;
};
template <typename F>
Times Time(F&& f) {
  const double c = CpuMs();
  auto a = Clock::now();
  f();
  return {Ms(a, Clock::now()), CpuMs() - c};
}

// The median wall time and the median CPU time of the runs, each on its own.
Times MedianTimes(const std::vector<Times>& runs) {
  if (runs.empty()) return {};
  std::vector<double> w, c;
  for (const Times& t : runs) w.push_back(t.wall), c.push_back(t.cpu);
  std::sort(w.begin(), w.end());
  std::sort(c.begin(), c.end());
  return {w[w.size() / 2], c[c.size() / 2]};
}

// The show's fitting rule: the longer side to the box, then shrink until both fit.
std::pair<int, int> Fit(int w, int h, int bw, int bh) {
  double fw = w, fh = h;
  if (fw >= fh)
    fh = int(bw / fw * fh), fw = bw;
  else
    fw = int(bh / fh * fw), fh = bh;
  while (fw > bw || fh > bh) {
    if (fw > bw)
      fh = int(bw / fw * fh), fw = bw;
    else
      fw = int(fw * (bh / fh)), fh = bh;
  }
  return {int(fw), int(fh)};
}

// The bare pipeline: one scaled decode into a reused buffer, one pixman bilinear scale. The
// decode alone is the floor, at the scale Noxel decodes at (3/8 too for a file of several
// scans) or at the power-of-two scale that earlier rounds of this page compared against.
// kPlain: the decode at Noxel's scale and the same resample, the baseline of CPU per picture.
enum class FloorScale { kNone, kOurs, kPowerOfTwo, kPlain };

// A file's decompressor with its header read, destroyed with it.
struct OpenJpeg {
  FILE* f;
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  explicit OpenJpeg(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {
    if (!f) return;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
  }
  OpenJpeg(const OpenJpeg&) = delete;
  OpenJpeg& operator=(const OpenJpeg&) = delete;
  ~OpenJpeg() {
    if (!f) return;
    jpeg_destroy_decompress(&c);
    std::fclose(f);
  }
};

struct Bare {
  std::vector<uint32_t> buffer;
  std::vector<uint32_t> out;
  bool Run(const std::string& path, int bw, int bh, FloorScale floor = FloorScale::kNone) {
    OpenJpeg file(path);
    if (!file.f) return false;
    jpeg_decompress_struct& c = file.c;
    auto [w, h] = Fit(int(c.image_width), int(c.image_height), bw, bh);
    const bool fine =
        (floor == FloorScale::kOurs || floor == FloorScale::kPlain) && jpeg_has_multiple_scans(&c);
    int eighths = 8;
    for (int e : {1, 2, 3, 4}) {
      if (e == 3 && !fine) continue;
      if (int((c.image_width * e + 7) / 8) >= w && int((c.image_height * e + 7) / 8) >= h) {
        eighths = e;
        break;
      }
    }
    c.scale_num = unsigned(eighths);
    c.scale_denom = 8;
    c.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&c);
    const int sw = int(c.output_width), sh = int(c.output_height);
    buffer.resize(size_t(sw) * size_t(sh));
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(buffer.data() + size_t(c.output_scanline) * sw);
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    if (floor == FloorScale::kOurs || floor == FloorScale::kPowerOfTwo) return true;
    out.resize(size_t(w) * size_t(h));
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, buffer.data(), sw * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, out.data(), w * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / w),
                                pixman_double_to_fixed(double(sh) / h));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return true;
  }
};

bool MultipleScans(const std::string& path) {
  OpenJpeg file(path);
  return file.f && jpeg_has_multiple_scans(&file.c);
}

bool Ours(const std::string& path, int bw, int bh) {
  imaging::Picture p;
  if (p.Load(path) != 1) return false;
  auto [w, h] = Fit(p.GetWidth(), p.GetHeight(), bw, bh);
  return p.Resample(w, h);
}

#ifdef NOXEL_HAVE_VIPS
// libvips' thumbnailer to a box, with the pixels made (vips evaluates lazily).
bool Vips(const std::string& path, int bw, int bh) {
  VipsImage* out = nullptr;
  if (vips_thumbnail(path.c_str(), &out, bw, "height", bh, nullptr) != 0) return false;
  size_t bytes = 0;
  void* pixels = vips_image_write_to_memory(out, &bytes);
  g_object_unref(out);
  g_free(pixels);
  return pixels != nullptr;
}
#endif

// One first load in a fresh process: this program again, through exec, not a shell. Returns
// the child's own wall and CPU time of the load + fit + resample (mode "--first-load"), or of
// the floor's decode ("--floor-load").
Times FreshLoad(const std::string& self, const char* mode, const std::string& path, int bw,
                int bh) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    const std::string w = std::to_string(bw), h = std::to_string(bh);
    execl(self.c_str(), self.c_str(), mode, path.c_str(), w.c_str(), h.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Times t;
  char buf[128] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (n <= 0 || std::sscanf(buf, "%lf %lf", &t.wall, &t.cpu) != 2) return {};
  return t;
}

// CPU per presented step of an effect at the picture's fitted size on a 1920x1080 surface.
void EffectSteps(const std::string& path) {
  auto surface = platform::Surface::Create(1920, 1080);
  int presents = 0;
  surface->SetPresenter([&](const platform::Image&, const platform::Rect&) { ++presents; });
  platform::VirtualClock clock;
  platform::SetClock(&clock);
  std::printf("\neffect CPU per presented step, 1920x1080 box, %s (target < 4 ms)\n", path.c_str());
  for (int effect :
       {1000, 2004, 2036, 2037, 2039, 3001, 4014, 4016, 5000, 6009, 6010, 6011, 16001}) {
    imaging::Picture p;
    if (p.Load(path) != 1) break;
    auto [w, h] = Fit(p.GetWidth(), p.GetHeight(), 1920, 1080);
    (void)p.Resample(w, h);
    p.SetDstRect(platform::Rect::FromXYWH(0, 0, w, h));
    platform::DC dc(surface);
    imaging::PaintEffect painter;
    painter.SetDC(&dc);
    painter.SetEffectParameters({5, 20, 0, 0});
    painter.SetBitmap(&p);
    presents = 0;
    auto a = Clock::now();
    (void)painter.PaintBitmap(effect);
    const double ms = Ms(a, Clock::now());
    std::printf("  effect %5d: %2d steps, %6.2f ms per step\n", effect, presents,
                ms / std::max(presents, 1));
  }
  platform::SetClock(nullptr);
}

// Peak resident memory of a fresh process that shows the picture fitted to 1920x1080. The
// child reports its own maximum: RUSAGE_CHILDREN would include the tools run before.
void PeakMemory(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    imaging::Picture p;
    if (p.Load(path) != 1) _exit(1);
    auto [w, h] = Fit(p.GetWidth(), p.GetHeight(), 1920, 1080);
    (void)p.Resample(w, h);
    auto surface = platform::Surface::Create(1920, 1080);
    platform::DC dc(surface);
    platform::VirtualClock clock;
    platform::SetClock(&clock);
    p.SetDstRect(platform::Rect::FromXYWH(0, 0, w, h));
    imaging::PaintEffect painter;
    painter.SetDC(&dc);
    painter.SetEffectParameters({5, 20, 0, 0});
    painter.SetBitmap(&p);
    (void)painter.PaintBitmap(16001);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    long kb = usage.ru_maxrss;
    if (write(fds[1], &kb, sizeof kb) != sizeof kb) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long kb = 0;
  const bool got = read(fds[0], &kb, sizeof kb) == sizeof kb;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got) return;
  std::printf("\npeak memory showing %s on 1920x1080: %.1f MB (target < 150 MB)\n", path.c_str(),
              kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--first-load") == 0) {
    const Times t = Time([&] { (void)Ours(argv[2], std::atoi(argv[3]), std::atoi(argv[4])); });
    std::printf("%.3f %.3f\n", t.wall, t.cpu);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--floor-load") == 0) {
    // The floor as a fresh process meets it: its buffer faulted in for the first time.
    Bare bare;
    const Times t = Time([&] {
      (void)bare.Run(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), FloorScale::kOurs);
    });
    std::printf("%.3f %.3f\n", t.wall, t.cpu);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--later-load") == 0) {
    // As a running show meets a later picture: its first picture decoded (this photo, small).
    imaging::Picture first;
    if (first.Load(argv[2]) != 1 || !first.Resample(64, 48)) return 1;
    imaging::PictureCache::Instance().Clear();
    const Times t = Time([&] { (void)Ours(argv[2], std::atoi(argv[3]), std::atoi(argv[4])); });
    std::printf("%.3f %.3f\n", t.wall, t.cpu);
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "--loads") == 0) {
    // Many cold loads in one process, for a profiler to sample.
    for (int i = 0, n = std::atoi(argv[5]); i < n; ++i) {
      imaging::ClearPictureCache();
      (void)Ours(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "--plain-per-picture") == 0) {
    // The baseline of the saver's CPU per picture shown: single-threaded plain libjpeg-turbo
    // at the scale Noxel decodes at, and the same bilinear resample to the fitted size. Three
    // rounds over the photos; the median per picture.
    const int bw = std::atoi(argv[2]), bh = std::atoi(argv[3]);
    Bare bare;
    std::vector<Times> runs;
    for (int round = 0; round < 4; ++round) {
      for (int i = 4; i < argc; ++i) {
        const Times t = Time([&] { (void)bare.Run(argv[i], bw, bh, FloorScale::kPlain); });
        if (round > 0) runs.push_back(t);  // the first round warms the buffers
      }
    }
    const Times m = MedianTimes(runs);
    std::printf("%.3f %.3f\n", m.wall, m.cpu);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: imaging_bench PHOTO.jpg...\n");
    return 2;
  }
  std::vector<std::string> photos(argv + 1, argv + argc);
  // First, while this process is still small: a forked child starts with its parent's pages.
  for (const std::string& path : photos) {
    if (path.find("48MP") != std::string::npos) PeakMemory(path);
  }
#ifdef NOXEL_HAVE_VIPS
  // libvips' start-up (its thread pool, its operation cache) is not part of a thumbnail; its
  // operation cache is off, as ours is cleared before each load.
  if (VIPS_INIT(argv[0]) != 0) return 1;
  vips_cache_set_max(0);
  const bool vips = true;
#else
  const bool vips = false;
#endif
  const std::pair<int, int> boxes[] = {{1920, 1080}, {3840, 2160}};
  std::printf(
      "first load + fit + resample, cold cache, medians of 5 taken in turn, ms; wall / CPU\n"
      "targets: baseline ours/vips <= 0.5; progressive ours/floor <= 1.1 (floor: libjpeg-turbo's "
      "decode alone at our scale; pow2: at the power-of-two scale, progressive only)\n");
  std::printf("%-30s %-9s | %13s | %13s | %13s | %13s | %11s | %11s | %13s | %11s\n", "picture",
              "box", "ours", "vips", "bare", "floor", "ours/vips", "ours/floor", "pow2 floor",
              "ours/pow2");
  Bare bare;
  const std::string self = "/proc/self/exe";
  std::vector<std::string> later;  // the table of later pictures, a line a photo and box
  for (const std::string& path : photos) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (auto [bw, bh] : boxes) {
      std::fprintf(stderr, "imaging_bench: %s at %dx%d ...\n", name.c_str(), bw, bh);
      // One warm-up of each, then all in turn, so that the machine's load at any moment weighs
      // on all alike; the medians of five are compared.
      auto oursOnce = [&] {
        imaging::ClearPictureCache();
        if (!Ours(path, bw, bh)) std::fprintf(stderr, "%s did not load\n", path.c_str());
      };
      auto vipsOnce = [&] {
#ifdef NOXEL_HAVE_VIPS
        if (!Vips(path, bw, bh)) std::fprintf(stderr, "vips: %s failed\n", path.c_str());
#endif
      };
      auto bareOnce = [&] { bare.Run(path, bw, bh); };
      auto floorOnce = [&] { bare.Run(path, bw, bh, FloorScale::kOurs); };
      auto pow2Once = [&] { bare.Run(path, bw, bh, FloorScale::kPowerOfTwo); };
      const bool fine = MultipleScans(path);
      // As a later picture of a running show meets it: the show's first picture is on the
      // screen already (its pooled buffers and faulted pages are there), and the cache
      // holds nothing of this one. Only the second load is timed.
      Times laterTime;
      auto laterOnce = [&] {
        imaging::ClearPictureCache();
        imaging::Picture first;
        (void)first.Load(path);
        (void)first.Resample(64, 48);
        imaging::PictureCache::Instance().Clear();
        laterTime = Time([&] { (void)Ours(path, bw, bh); });
      };
      oursOnce();
      if (vips) vipsOnce();
      bareOnce();
      std::vector<Times> runs[6];
      for (int i = 0; i < 5; ++i) {
        runs[0].push_back(Time(oursOnce));
        if (vips) runs[1].push_back(Time(vipsOnce));
        runs[2].push_back(Time(bareOnce));
        runs[3].push_back(Time(floorOnce));
        laterOnce();
        runs[4].push_back(laterTime);
        if (fine) runs[5].push_back(Time(pow2Once));
      }
      Times med[6];
      for (int k = 0; k < 6; ++k) med[k] = MedianTimes(runs[k]);
      auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
      std::printf(
          "%-30s %4dx%-4d | %6.1f %6.1f | %6.1f %6.1f | %6.1f %6.1f | %6.1f %6.1f | %5.2f %5.2f | "
          "%5.2f %5.2f | %6.1f %6.1f | %5.2f %5.2f\n",
          name.c_str(), bw, bh, med[0].wall, med[0].cpu, med[1].wall, med[1].cpu, med[2].wall,
          med[2].cpu, med[3].wall, med[3].cpu, ratio(med[0].wall, med[1].wall),
          ratio(med[0].cpu, med[1].cpu), ratio(med[0].wall, med[3].wall),
          ratio(med[0].cpu, med[3].cpu), med[5].wall, med[5].cpu, ratio(med[0].wall, med[5].wall),
          ratio(med[0].cpu, med[5].cpu));
      char line[256];
      std::snprintf(line, sizeof line, "%-30s %4dx%-4d | %6.1f %6.1f | %5.2f %5.2f | %5.2f %5.2f",
                    name.c_str(), bw, bh, med[4].wall, med[4].cpu, ratio(med[4].wall, med[1].wall),
                    ratio(med[4].cpu, med[1].cpu), ratio(med[4].wall, med[3].wall),
                    ratio(med[4].cpu, med[3].cpu));
      later.push_back(line);
    }
  }
  std::printf(
      "\na later picture of a running show (its first picture shown; this one not cached), "
      "medians of 5 in the same turns, ms; wall / CPU\n%-30s %-9s | %13s | %11s | %11s\n",
      "picture", "box", "ours", "ours/vips", "ours/floor");
  for (const std::string& l : later) std::printf("%s\n", l.c_str());
  // The saver meets its first picture in a fresh process: no pooled buffers, no pages faulted
  // in yet, the decoders' code not yet in memory. The floor is taken the same way, since in
  // this process it writes into a buffer faulted in by its earlier runs.
  std::printf(
      "\nfirst load in a fresh process beside the floor in a fresh process and the warm "
      "in-process figure, ms wall / CPU (medians of 3 taken in turn)\n%-30s %-9s | %13s | "
      "%13s | %11s | %13s\n",
      "picture", "box", "fresh ours", "fresh floor", "ours/floor", "warm ours");
  for (const std::string& path : photos) {
    for (auto [bw, bh] : boxes) {
      std::vector<Times> fresh, floor;
      for (int i = 0; i < 3; ++i) {
        fresh.push_back(FreshLoad(self, "--first-load", path, bw, bh));
        floor.push_back(FreshLoad(self, "--floor-load", path, bw, bh));
      }
      imaging::ClearPictureCache();
      (void)Ours(path, bw, bh);
      std::vector<Times> warm;
      for (int i = 0; i < 3; ++i) {
        warm.push_back(Time([&] {
          imaging::ClearPictureCache();
          (void)Ours(path, bw, bh);
        }));
      }
      const Times f = MedianTimes(fresh), b = MedianTimes(floor), m = MedianTimes(warm);
      auto ratio = [](double a, double x) { return x > 0 ? a / x : 0.0; };
      std::printf("%-30s %4dx%-4d | %6.1f %6.1f | %6.1f %6.1f | %5.2f %5.2f | %6.1f %6.1f\n",
                  path.substr(path.find_last_of('/') + 1).c_str(), bw, bh, f.wall, f.cpu, b.wall,
                  b.cpu, ratio(f.wall, b.wall), ratio(f.cpu, b.cpu), m.wall, m.cpu);
    }
  }
  // On a 1920x1080 screen Tunnel's first step fits the area (1875x1020) and Kaleidoscope fits a
  // quarter box (892x510). The cache is warmed at that size, as a running show warms it.
  std::printf(
      "\ncached step (load + fit + resample, cache warm), 1920x1080 screen (target < 5 ms)\n");
  std::printf("  %-40s %12s %12s\n", "picture", "Tunnel", "Kaleidoscope");
  for (const std::string& path : photos) {
    double ms[2];
    const std::pair<int, int> steps[] = {{1875, 1020}, {892, 510}};
    for (int i = 0; i < 2; ++i) {
      auto [bw, bh] = steps[i];
      imaging::ClearPictureCache();
      Ours(path, bw, bh);
      ms[i] = Median(9, [&] { Ours(path, bw, bh); });
    }
    std::printf("  %-40s %9.2f ms %9.2f ms\n", path.substr(path.find_last_of('/') + 1).c_str(),
                ms[0], ms[1]);
  }
  EffectSteps(photos.front());
  return 0;
}
