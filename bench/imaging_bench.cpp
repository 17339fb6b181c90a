// Imaging benchmark over real photographs. For each picture and screen box it reports a cold
// load + fit + resample against a bare libjpeg-turbo scaled decode + pixman bilinear pipeline,
// against vipsthumbnail (ImageMagick and gdk-pixbuf beside them), a cached step, the CPU per
// presented effect step, and the peak memory of showing a 48 MP photo on a 1920x1080 screen.
// Usage: imaging_bench PHOTO.jpg...

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "imaging/Imaging.h"
#include "platform/Clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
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

// The bare pipeline: one scaled decode into a reused buffer, one pixman bilinear scale.
struct Bare {
  std::vector<uint32_t> buffer;
  std::vector<uint32_t> out;
  bool Run(const std::string& path, int bw, int bh) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    auto [w, h] = Fit(int(c.image_width), int(c.image_height), bw, bh);
    int denom = 1;
    for (int d : {8, 4, 2}) {
      if (int((c.image_width + d - 1) / d) >= w && int((c.image_height + d - 1) / d) >= h) {
        denom = d;
        break;
      }
    }
    c.scale_num = 1;
    c.scale_denom = unsigned(denom);
    c.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&c);
    const int sw = int(c.output_width), sh = int(c.output_height);
    buffer.resize(size_t(sw) * size_t(sh));
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(buffer.data() + size_t(c.output_scanline) * sw);
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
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

bool Ours(const std::string& path, int bw, int bh) {
  imaging::Picture p;
  if (p.Load(path) != 1) return false;
  auto [w, h] = Fit(p.GetWidth(), p.GetHeight(), bw, bh);
  return p.Resample(w, h);
}

double Command(const std::string& cmd) {
  return Median(3, [&] {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
      std::fprintf(stderr, "failed: %s\n", cmd.c_str());
  });
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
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
  if (argc < 2) {
    std::fprintf(stderr, "usage: imaging_bench PHOTO.jpg...\n");
    return 2;
  }
  std::vector<std::string> photos(argv + 1, argv + argc);
  // First, while this process is still small: a forked child starts with its parent's pages.
  for (const std::string& path : photos) {
    if (path.find("48MP") != std::string::npos) PeakMemory(path);
  }
  const bool vips = Have("vipsthumbnail"), magick = Have("convert");
  const std::pair<int, int> boxes[] = {{1920, 1080}, {944, 708}, {3840, 2160}};
  std::printf(
      "cold load+fit+resample, ms (median of 5, taken in turn with the bare pipeline); ratio targets: bare <= 1.15, vips <= 0.5\n");
  std::printf("%-28s %-10s %8s %8s %6s %8s %6s %8s %8s\n", "picture", "box", "ours", "bare",
              "ratio", "vips", "ratio", "magick", "pixbuf");
  Bare bare;
  for (const std::string& path : photos) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (auto [bw, bh] : boxes) {
      // One warm-up of each, then both in turn, so that the machine's load at any moment weighs
      // on both alike; the medians of five are compared.
      auto oursOnce = [&] {
        imaging::ClearPictureCache();
        if (!Ours(path, bw, bh)) std::fprintf(stderr, "%s did not load\n", path.c_str());
      };
      auto bareOnce = [&] { bare.Run(path, bw, bh); };
      oursOnce();
      bareOnce();
      std::vector<double> oursRuns, bareRuns;
      for (int i = 0; i < 5; ++i) {
        oursRuns.push_back(Median(1, oursOnce));
        bareRuns.push_back(Median(1, bareOnce));
      }
      std::sort(oursRuns.begin(), oursRuns.end());
      std::sort(bareRuns.begin(), bareRuns.end());
      const double ours = oursRuns[2], bareMs = bareRuns[2];
      const std::string size = std::to_string(bw) + "x" + std::to_string(bh);
      const double vipsMs =
          vips
              ? Command("vipsthumbnail '" + path + "' -s " + size + " -o /tmp/noxel-bench-vips.ppm")
              : 0;
      const double magickMs =
          magick
              ? Command("convert '" + path + "' -resize " + size + " /tmp/noxel-bench-magick.ppm")
              : 0;
      const double pixbufMs = Median(1, [&] {
        GdkPixbuf* pb = gdk_pixbuf_new_from_file_at_scale(path.c_str(), bw, bh, TRUE, nullptr);
        if (pb) g_object_unref(pb);
      });
      std::printf("%-28s %-10s %8.1f %8.1f %6.2f %8.1f %6.2f %8.1f %8.1f\n", name.c_str(),
                  size.c_str(), ours, bareMs, ours / bareMs, vipsMs, vips ? ours / vipsMs : 0,
                  magickMs, pixbufMs);
    }
  }
  // On a 1920x1080 screen Tunnel's first step fits the area (1875x1020) and Kaleidoscope fits a
  // quarter box (892x510). The cache is warmed at that size, as a running show warms it.
  std::printf("\ncached step (load + fit + resample, cache warm), 1920x1080 screen (target < 5 ms)\n");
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
  std::remove("/tmp/noxel-bench-vips.ppm");
  std::remove("/tmp/noxel-bench-magick.ppm");
  return 0;
}
