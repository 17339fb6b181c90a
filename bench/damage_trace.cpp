// Runs a program (the saver) on the display and follows what reaches its full-screen window
// through the X DAMAGE extension, as a user would see it: when each update of the picture area
// arrives. Three readings, chosen by the first argument:
//   --gaps SECONDS -- PROGRAM ARGS...      the longest pauses between updates (Bouncing
//       slides: a sprite update every frame; a decode on the window thread freezes it)
//   --holds SECONDS HOLD_MS -- PROGRAM...  each quiet stretch longer than half a hold, less the
//       hold: how late the next transition starts after a hold ends (Slide Show)
//   --first-picture -- PROGRAM ARGS...     from the program's start until a sampled point of
//       the picture area is no longer black
// Each reading ends with the program's CPU time beside the wall time it ran. The bottom strip
// (the banner, 60 pixels) is left out: it moves on a thread of its own.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// utime + stime of pid and its waited-for children, in ms.
double CpuMs(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char buf[4096] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  // Fields after the command: state is field 3; utime 14, stime 15.
  long long v[16] = {};
  int field = 3;
  for (const char* q = p + 2; *q && field <= 15; ++field) {
    v[field] = std::atoll(q);
    while (*q && *q != ' ') ++q;
    while (*q == ' ') ++q;
  }
  return double(v[14] + v[15]) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

// The mapped top-level window covering the screen, or 0.
Window FullScreenWindow(Display* d) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        a.width == DisplayWidth(d, DefaultScreen(d)) &&
        a.height == DisplayHeight(d, DefaultScreen(d)))
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

bool PictureShows(Display* d, Window w, int width, int height) {
  // Nine points over the picture area: any that is not black is the first picture arriving
  // (Slide Show fades it in from black, so its first step counts).
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      XImage* img = XGetImage(d, w, 45 + (width - 45) * i / 4, (height - 60) * j / 4, 1, 1,
                              AllPlanes, ZPixmap);
      if (!img) continue;
      const unsigned long pixel = XGetPixel(img, 0, 0) & 0xFFFFFF;
      XDestroyImage(img);
      if (pixel != 0) return true;
    }
  return false;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int sep = 1;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
  if (argc < 3 || sep >= argc - 1) {
    std::fprintf(stderr,
                 "usage: damage_trace --gaps SECONDS | --holds SECONDS HOLD_MS | "
                 "--first-picture -- PROGRAM ARGS...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const double seconds = sep > 2 ? std::atof(argv[2]) : 30;
  const double holdMs = sep > 3 ? std::atof(argv[3]) : 1000;
  Display* d = XOpenDisplay(nullptr);
  int damageEvent = 0, damageError = 0;
  if (!d || !XDamageQueryExtension(d, &damageEvent, &damageError)) {
    std::fprintf(stderr, "damage_trace: no display with DAMAGE\n");
    return 1;
  }
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  const double start = NowMs();
  const pid_t child = Spawn(argv + sep + 1);
  // The saver's window: damage is followed from the moment it is mapped.
  Window w = 0;
  while (!(w = FullScreenWindow(d))) {
    if (NowMs() - start > 30000 || waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "damage_trace: no full-screen window appeared\n");
      return 1;
    }
    usleep(500);
  }
  XDamageCreate(d, w, XDamageReportRawRectangles);
  XSync(d, False);
  const double attached = NowMs();

  std::vector<double> updates;  // arrival of each update of the picture area
  double firstPicture = -1;
  const int fd = ConnectionNumber(d);
  while (NowMs() - attached < seconds * 1000) {
    if (!XPending(d)) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
      if (!XPending(d)) continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != damageEvent + XDamageNotify) continue;
    const auto* n = reinterpret_cast<XDamageNotifyEvent*>(&e);
    if (n->area.y >= height - 60) continue;  // the banner's strip
    const double t = NowMs();
    // The rectangles of one present arrive together.
    if (updates.empty() || t - updates.back() > 1.0) updates.push_back(t);
    if (mode == "--first-picture" && PictureShows(d, w, width, height)) {
      firstPicture = t - start;
      break;
    }
  }
  const double cpu = CpuMs(child);
  const double wall = NowMs() - start;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);

  if (mode == "--first-picture") {
    std::printf(
        "first picture %.1f ms after start (window mapped at %.1f ms, its first update at "
        "%.1f ms), CPU %.1f ms\n",
        firstPicture, attached - start, updates.empty() ? -1 : updates[0] - start, cpu);
    return firstPicture < 0;
  }
  // The first frame is followed by the show's one-second pause at its creation, which is no
  // stall: gaps are counted from the end of that pause on.
  size_t from = 1;
  for (size_t i = 1; i < updates.size() && updates[i] - start < 5000; ++i) {
    if (updates[i] - updates[i - 1] > 900) {
      from = i + 1;
      break;
    }
  }
  std::vector<double> gaps;
  std::string over40;
  for (size_t i = from; i < updates.size(); ++i) {
    gaps.push_back(updates[i] - updates[i - 1]);
    if (gaps.back() > 40) {
      char at[48];
      std::snprintf(at, sizeof at, " %.0f@%.1fs", gaps.back(), (updates[i - 1] - start) / 1e3);
      over40 += at;
    }
  }
  if (mode == "--holds") {
    std::vector<double> late;
    std::string each;
    for (double g : gaps) {
      if (g <= holdMs / 2) continue;
      late.push_back(g - holdMs);
      char v[24];
      std::snprintf(v, sizeof v, " %.0f", late.back());
      each += v;
    }
    std::printf(
        "%zu holds: next transition after the hold's end median %.1f ms, max %.1f ms "
        "(ms:%s); CPU %.0f ms in %.0f ms wall\n",
        late.size(), Percentile(late, 0.5),
        late.empty() ? 0 : *std::max_element(late.begin(), late.end()), each.c_str(), cpu, wall);
    return 0;
  }
  const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
  const long over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 40; });
  std::printf(
      "%zu updates: gap median %.1f ms, p99 %.1f ms, max %.1f ms, %ld over 40 ms%s%s; "
      "CPU %.0f ms in %.0f ms wall\n",
      updates.size(), Percentile(gaps, 0.5), Percentile(gaps, 0.99), longest, over,
      over40.empty() ? "" : " (ms@s:", over40.empty() ? "" : (over40 + ")").c_str(), cpu, wall);
  return 0;
}
