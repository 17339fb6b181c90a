// make-demo: draws the bundled demo (pictures in every format the show reads and a music
// loop) so that the repository ships only what it made itself. Run by hand when the demo
// should change; its output is committed under demo/.
//
// Usage: make-demo OUTPUT_DIR

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// jpeglib needs FILE declared first.
#include <gif_lib.h>
#include <jpeglib.h>

namespace {

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Canvas {
  int w, h;
  std::vector<Rgb> px;
  Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_) {}
  Rgb& At(int x, int y) { return px[size_t(y) * w + x]; }
};

double Clamp(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double Smooth(double e0, double e1, double x) {
  double t = Clamp((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A sky with a sun and layered hills: the kind of picture a slide show is for.
Canvas Landscape(int w, int h, Rgb skyTop, Rgb skyLow, Rgb sun, std::vector<Rgb> hills, double sunX,
                 double sunY, unsigned seed) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double fy = double(y) / h;
      Rgb col = Mix(skyTop, skyLow, fy);
      double d = std::hypot(double(x) / h - sunX * w / h, fy - sunY);
      col = Mix(col, sun, Smooth(0.09, 0.07, d));
      col = Mix(col, sun, 0.35 * Smooth(0.35, 0.0, d));
      for (size_t i = 0; i < hills.size(); ++i) {
        double phase = seed * 1.7 + i * 2.3;
        double base = 0.55 + 0.12 * i;
        double ridge = base + 0.06 * std::sin(x * (0.004 + 0.002 * i) + phase) +
                       0.03 * std::sin(x * (0.013 + 0.003 * i) + phase * 1.3);
        if (fy > ridge) col = Mix(hills[i], Rgb{0, 0, 0}, 0.35 * (fy - ridge) / (1 - ridge));
      }
      c.At(x, y) = col;
    }
  return c;
}

// Soft overlapping circles on a gradient.
Canvas Bubbles(int w, int h, Rgb bg0, Rgb bg1, std::vector<Rgb> colours, unsigned seed) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.At(x, y) = Mix(bg0, bg1, double(x + y) / (w + h));
  unsigned s = seed;
  auto rnd = [&s] {
    s = s * 1103515245u + 12345u;
    return double((s >> 8) & 0xFFFF) / 65535.0;
  };
  for (int i = 0; i < 24; ++i) {
    double cx = rnd() * w, cy = rnd() * h, r = (0.05 + 0.15 * rnd()) * h;
    Rgb col = colours[size_t(i) % colours.size()];
    for (int y = std::max(0, int(cy - r)); y < std::min(h, int(cy + r) + 1); ++y)
      for (int x = std::max(0, int(cx - r)); x < std::min(w, int(cx + r) + 1); ++x) {
        double d = std::hypot(x - cx, y - cy);
        double a = 0.55 * Smooth(r, r - 2.5, d);
        c.At(x, y) = Mix(c.At(x, y), col, a);
      }
  }
  return c;
}

uint8_t Byte(double v) { return uint8_t(std::lround(Clamp(v) * 255)); }

bool WriteJpeg(const Canvas& c, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(c.w);
  cinfo.image_height = JDIMENSION(c.h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(c.w) * 3);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      const Rgb& p = c.px[size_t(y) * c.w + x];
      row[size_t(x) * 3] = Byte(p.r);
      row[size_t(x) * 3 + 1] = Byte(p.g);
      row[size_t(x) * 3 + 2] = Byte(p.b);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
  return true;
}

bool WriteBmp(const Canvas& c, const std::string& path) {
  int stride = (c.w * 3 + 3) & ~3;
  uint32_t dataSize = uint32_t(stride) * uint32_t(c.h);
  std::vector<uint8_t> out(54 + dataSize, 0);
  auto put16 = [&](size_t at, uint16_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(c.w));
  put32(22, uint32_t(c.h));
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  for (int y = 0; y < c.h; ++y) {
    uint8_t* row = &out[54 + size_t(c.h - 1 - y) * size_t(stride)];  // bottom-up
    for (int x = 0; x < c.w; ++x) {
      const Rgb& p = c.px[size_t(y) * c.w + x];
      row[x * 3] = Byte(p.b), row[x * 3 + 1] = Byte(p.g), row[x * 3 + 2] = Byte(p.r);
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  return true;
}

// A star on a transparent background; the transparent colour is also the top-left pixel's,
// which is what the show makes see-through.
bool WriteStarGif(int size, const std::string& path) {
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  if (!map) return false;
  map->Colors[0] = {255, 0, 255};  // the transparent index, magenta so a fault shows
  for (int i = 1; i < 256; ++i) {
    double t = (i - 1) / 254.0;
    map->Colors[i] = {Byte(1.0), Byte(0.55 + 0.45 * t), Byte(0.1 + 0.5 * t)};
  }
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (!gif) {
    GifFreeMapObject(map);
    return false;
  }
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, size, size, 8, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 0;
  gcb.DelayTime = 0;
  GifByteType ext[4];
  size_t len = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext);
  EGifPutImageDesc(gif, 0, 0, size, size, false, nullptr);
  std::vector<GifByteType> row(static_cast<size_t>(size));
  double c = size / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double dx = x - c, dy = y - c;
      double a = std::atan2(dy, dx), r = std::hypot(dx, dy) / c;
      double edge = 0.55 + 0.4 * std::pow(std::fabs(std::cos(2.5 * a)), 3);
      row[size_t(x)] = r < edge ? GifByteType(1 + std::lround(253 * Clamp(r / edge))) : 0;
    }
    EGifPutLine(gif, row.data(), size);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return true;
}

// A calm loop of arpeggiated chords, 16-bit mono WAV.
bool WriteMusic(const std::string& path) {
  const int rate = 22050;
  const double bpm = 96, beat = 60.0 / bpm;
  const double chords[4][3] = {{220.0, 277.18, 329.63},
                               {196.0, 246.94, 293.66},
                               {174.61, 220.0, 261.63},
                               {196.0, 246.94, 311.13}};
  int beats = 16;
  size_t n = size_t(beats * beat * rate);
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    double t = double(i) / rate;
    int b = int(t / beat);
    const double* ch = chords[(b / 4) % 4];
    double v = 0;
    for (int k = 0; k < 3; ++k) v += 0.12 * std::sin(2 * M_PI * ch[k] / 2 * t);  // pad
    double nt = std::fmod(t, beat / 2);
    double f = ch[(int(t / (beat / 2))) % 3] * 2;
    v += 0.25 * std::sin(2 * M_PI * f * t) * std::exp(-6 * nt);
    // Fade the edges so the loop restarts without a click.
    double edge = std::min(1.0, std::min(t, double(n) / rate - t) * 20);
    s[i] = int16_t(std::lround(Clamp(0.5 + 0.5 * v * edge) * 65535 - 32768));
  }
  std::ofstream out(path, std::ios::binary);
  auto w32 = [&](uint32_t v) { out.write(reinterpret_cast<char*>(&v), 4); };
  auto w16 = [&](uint16_t v) { out.write(reinterpret_cast<char*>(&v), 2); };
  out.write("RIFF", 4), w32(uint32_t(36 + n * 2)), out.write("WAVEfmt ", 8);
  w32(16), w16(1), w16(1), w32(rate), w32(rate * 2), w16(2), w16(16);
  out.write("data", 4), w32(uint32_t(n * 2));
  out.write(reinterpret_cast<char*>(s.data()), std::streamsize(n * 2));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo OUTPUT_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path out = argv[1];
  fs::create_directories(out / "pictures");
  fs::create_directories(out / "music");
  auto pic = [&](const char* name) { return (out / "pictures" / name).string(); };
  bool ok = true;
  ok &= WriteJpeg(
      Landscape(1280, 853, {0.10, 0.16, 0.38}, {0.95, 0.55, 0.35}, {1.0, 0.86, 0.55},
                {{0.30, 0.20, 0.35}, {0.18, 0.12, 0.25}, {0.08, 0.06, 0.12}}, 0.7, 0.55, 1),
      pic("dusk.jpg"));
  ok &= WriteJpeg(
      Landscape(900, 1200, {0.35, 0.62, 0.90}, {0.80, 0.90, 0.98}, {1.0, 1.0, 0.9},
                {{0.35, 0.60, 0.30}, {0.20, 0.45, 0.22}, {0.10, 0.30, 0.12}}, 0.3, 0.2, 2),
      pic("meadow.JPG"));
  ok &= WriteJpeg(Bubbles(1024, 768, {0.05, 0.10, 0.20}, {0.10, 0.30, 0.40},
                          {{0.2, 0.8, 0.9}, {0.9, 0.4, 0.6}, {1.0, 0.9, 0.4}}, 7),
                  pic("bubbles.jpeg"));
  ok &= WriteBmp(Landscape(640, 480, {0.02, 0.02, 0.08}, {0.10, 0.12, 0.30}, {0.9, 0.9, 1.0},
                           {{0.12, 0.12, 0.20}, {0.05, 0.05, 0.10}}, 0.25, 0.3, 3),
                 pic("night.bmp"));
  ok &= WriteBmp(Bubbles(480, 360, {0.35, 0.10, 0.15}, {0.90, 0.50, 0.20},
                         {{1.0, 0.95, 0.8}, {0.6, 0.1, 0.2}}, 11),
                 pic("ember.bmp"));
  ok &= WriteStarGif(256, pic("star.gif"));
  ok &= WriteMusic((out / "music" / "loop.wav").string());
  if (!ok) {
    std::fprintf(stderr, "make-demo: could not write everything\n");
    return 1;
  }
  return 0;
}
