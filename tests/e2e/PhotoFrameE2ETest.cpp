// The photo-frame settings as a viewer sees them, on a private Xvfb with photos the test writes:
// how long a picture stays, in what order the pictures come, which are left out, a rotated
// TIFF, and a folder scan that input ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/E2ESupport.h"
#include "tests/imaging/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace e2e {
namespace {

constexpr int kStartMs = 30000;  // generous: the first GStreamer run scans its plugins
constexpr int kEndMs = 15000;
using Clock = std::chrono::steady_clock;

// Distinct photo colours, far from black, white and one another.
constexpr uint32_t kColours[] = {0xD03030, 0x30B040, 0x3040D0, 0xD0C030, 0xB030C0, 0x30C0C0};

int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0})
    d = std::max(d, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
  return d;
}

class PhotoFrameE2E : public DisplayTest<> {
 protected:
  std::string Folder() const { return registry.Dir().Str() + "/photos/"; }

  // A 640x480 JPEG of one colour at name (below the photo folder), with an EXIF date if given.
  void WritePhoto(const std::string& name, uint32_t colour, const std::string& date = "") {
    std::string bytes = fixtures::JpegBytes(640, 480, [colour](int, int) { return colour; });
    if (!date.empty()) bytes = fixtures::WithExif(bytes, fixtures::ExifBlock(0, date));
    const std::string path = Folder() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  // The store names the folder, Slide Show at the fastest speed; the command line adds to it.
  std::unique_ptr<Child> Start(std::vector<std::string> args) {
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + Folder() +
                       "\"\n\"SSST\"=\"2\"\n\"SSSP\"=\"0\"\n\n");
    args.insert(args.begin(), "/s");
    return std::make_unique<Child>(
        SaverPath(), args,
        std::map<std::string, std::string>{{"DISPLAY", x.Display()},
                                           {"NOXEL_REGISTRY", registry.Dir().Str()},
                                           {"NOXEL_AUDIO_SINK", "fakesink sync=true"},
                                           {"NOXEL_LOG", "1"}});
  }

  bool WaitForSaverWindow() { return WaitForFullScreenWindow(*conn, kStartMs); }

  uint32_t Centre() {
    auto px = conn->Grab(conn->Root(), conn->Width() / 2, conn->Height() / 2 - 60, 1, 1);
    return px.empty() ? 0 : px[0];
  }

  // The index among colours of the photo the screen's centre shows, or -1 (a transition, black).
  int Shown(const std::vector<uint32_t>& colours) {
    const uint32_t c = Centre();
    for (size_t i = 0; i < colours.size(); ++i)
      if (Distance(c, colours[i]) <= 12) return int(i);
    return -1;
  }

  struct Arrival {
    int photo;
    Clock::time_point at;
  };
  // The photos as they arrive on the screen, one entry each time another one is complete there.
  std::vector<Arrival> Watch(Child& saver, const std::vector<uint32_t>& colours, size_t count) {
    std::vector<Arrival> seen;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (seen.size() < count && saver.Running() && Clock::now() < end) {
      const int photo = Shown(colours);
      if (photo >= 0 && (seen.empty() || seen.back().photo != photo))
        seen.push_back({photo, Clock::now()});
    }
    return seen;
  }

  static std::vector<int> Photos(const std::vector<Arrival>& seen) {
    std::vector<int> photos;
    for (const Arrival& a : seen) photos.push_back(a.photo);
    return photos;
  }

  testsupport::ScopedRegistry registry;
};

TEST_F(PhotoFrameE2E, EachPhotoStaysTheHoldAndAKeyStillEndsItAtOnce) {
  const std::vector<uint32_t> colours(kColours, kColours + 3);
  for (size_t i = 0; i < colours.size(); ++i)
    WritePhoto(std::string(1, char('a' + i)) + ".jpg", colours[i]);
  auto saver = Start({"--hold", "4"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  std::vector<Arrival> seen = Watch(*saver, colours, 3);
  ASSERT_EQ(seen.size(), 3u) << saver->Stderr();
  for (size_t i = 1; i < seen.size(); ++i) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(seen[i].at - seen[i - 1].at).count();
    std::printf("photo %zu stayed %lld ms\n", i, static_cast<long long>(ms));
    // The hold, then the next photo's transition; the classic hold was one second.
    EXPECT_GE(ms, 4000) << "photo " << i;
  }
  // In the middle of a hold, a key ends the saver; the hold gives way.
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "key", "a"}));
  ASSERT_EQ(saver->Wait(kEndMs), std::optional<int>(0));
  EXPECT_NE(saver->Stderr().find("a wait of 4000 ms gave way"), std::string::npos)
      << saver->Stderr();
}

TEST_F(PhotoFrameE2E, AShuffledRoundShowsEveryPhotoOnce) {
  const std::vector<uint32_t> colours(kColours, kColours + 5);
  for (size_t i = 0; i < colours.size(); ++i)
    WritePhoto(std::string(1, char('a' + i)) + ".jpg", colours[i]);
  auto saver = Start({"--hold", "1", "--order", "shuffle"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  const std::vector<int> photos = Photos(Watch(*saver, colours, 10));
  ASSERT_EQ(photos.size(), 10u) << saver->Stderr();
  for (size_t round = 0; round < 2; ++round) {
    std::set<int> once(photos.begin() + long(5 * round), photos.begin() + long(5 * round + 5));
    EXPECT_EQ(once.size(), 5u) << "round " << round << " repeats a photo";
  }
  saver->Signal(SIGTERM);
}

TEST_F(PhotoFrameE2E, OldestFirstFollowsTheDatesTakenNotTheNames) {
  const std::vector<uint32_t> colours(kColours, kColours + 4);
  // Names a..d, taken in the reverse order; d's date is the oldest.
  const char* dates[] = {"2021:06:01 12:00:00", "2019:01:01 08:00:00", "2018:12:31 23:59:59",
                         "2005:07:14 09:30:00"};
  for (size_t i = 0; i < colours.size(); ++i)
    WritePhoto(std::string(1, char('a' + i)) + ".jpg", colours[i], dates[i]);
  auto saver = Start({"--hold", "1", "--order", "oldest"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  // Oldest first: d, c, b, a, and round again.
  EXPECT_EQ(Photos(Watch(*saver, colours, 5)), (std::vector<int>{3, 2, 1, 0, 3}))
      << saver->Stderr();
  saver->Signal(SIGTERM);
}

TEST_F(PhotoFrameE2E, ThumbnailAndHiddenFoldersAreLeftOut) {
  const std::vector<uint32_t> colours(kColours, kColours + 4);
  WritePhoto("a.jpg", colours[0]);
  WritePhoto("@eaDir/a.jpg/SYNOPHOTO_THUMB_XL.jpg", colours[1]);
  WritePhoto("Trip/b.jpg", colours[2]);
  WritePhoto(".thumbnails/c.jpg", colours[3]);
  auto saver = Start({"--hold", "1", "--subfolders"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  EXPECT_EQ(Photos(Watch(*saver, colours, 4)), (std::vector<int>{2, 0, 2, 0})) << saver->Stderr();
  saver->Signal(SIGTERM);
}

TEST_F(PhotoFrameE2E, ATiffTaggedRotate90ShowsTurnedNotMirrored) {
  constexpr uint32_t R = 0xFF0000, G = 0x00C000, B = 0x0000FF, W = 0xFFFFFF;
  auto stored = fixtures::MakeImage(
      320, 160, [](int x, int y) { return y < 80 ? (x < 160 ? R : G) : (x < 160 ? B : W); });
  std::filesystem::create_directories(Folder());
  {
    const std::string bytes = fixtures::TiffBytes(*stored, 6);
    FILE* f = std::fopen((Folder() + "turned.tif").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  auto saver = Start({"--hold", "30"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  // Turned a quarter clockwise: blue top-left, red top-right, white bottom-left, green
  // bottom-right, taller than wide.
  std::vector<uint32_t> px;
  const int w = conn->Width(), h = conn->Height() - 60;
  struct Box {
    int left, top, right, bottom;
  } box{};
  const bool shown = WaitFor(
      [&] {
        px = conn->Grab(conn->Root(), 0, 0, w, h);
        if (px.size() != size_t(w) * size_t(h)) return false;
        box = {w, h, 0, 0};
        for (int y = 0; y < h; ++y)
          for (int x = 45; x < w; ++x)
            if (px[size_t(y) * size_t(w) + size_t(x)] != 0) {
              box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                     std::max(box.bottom, y + 1)};
            }
        if (box.right <= box.left) return false;
        auto at = [&](double fx, double fy) {
          return px[size_t(box.top + int(fy * (box.bottom - box.top))) * size_t(w) +
                    size_t(box.left + int(fx * (box.right - box.left)))];
        };
        return Distance(at(0.25, 0.25), B) < 24 && Distance(at(0.75, 0.25), R) < 24 &&
               Distance(at(0.25, 0.75), W) < 24 && Distance(at(0.75, 0.75), G) < 24;
      },
      kStartMs);
  EXPECT_TRUE(shown) << SaveScreenshot(px, w, h, "rotated-tiff") << "\n" << saver->Stderr();
  EXPECT_GT(box.bottom - box.top, box.right - box.left) << "a portrait picture";
  saver->Signal(SIGTERM);
}

TEST_F(PhotoFrameE2E, InputEndsTheFolderScanAtOnce) {
  // A large tree takes the scan a while; the one photo lies at its end.
  for (int i = 0; i < 200; ++i) {
    const std::string d = Folder() + "d" + std::to_string(1000 + i) + "/";
    std::filesystem::create_directories(d);
    for (int k = 0; k < 250; ++k) ASSERT_EQ(mkdir((d + std::to_string(k)).c_str(), 0755), 0);
  }
  WritePhoto("d1199/249/last.jpg", kColours[0]);
  auto saver = Start({"--subfolders"});
  ASSERT_TRUE(WaitForSaverWindow()) << saver->Stderr();
  const auto input = Clock::now();
  ASSERT_TRUE(e2e::Run(x.Display(), {"xdotool", "mousemove", "900", "700"}));
  ASSERT_EQ(saver->Wait(kEndMs), std::optional<int>(0)) << saver->Stderr();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - input).count();
  std::printf("closed %lld ms after the pointer moved\n", static_cast<long long>(ms));
  const std::string log = saver->Stderr();
  EXPECT_NE(log.find("picture folders: scan ended by input after 0 pictures"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("No pictures in"), std::string::npos)
      << "nothing to tell a user who came back";
}

// Every way a host starts the show takes the settings for the run: here a folder of one red
// photo shown as Tunnel, where the store names the demo pictures as Slide Show.
TEST_F(PhotoFrameE2E, EveryHostModeTakesTheSettingsForTheRun) {
  WritePhoto("red.jpg", kColours[0]);
  registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + SourceDir() +
                     "/demo/pictures/\"\n\"SSST\"=\"2\"\n\n");
  const int w = 640, h = 400;
  const std::vector<std::string> overrides = {"--folder", Folder(), "--style", "tunnel", "--mute"};
  struct Launch {
    const char* name;
    std::vector<std::string> mode;
    bool variable;  // XSCREENSAVER_WINDOW names the window
  } launches[] = {
      {"bare under XScreenSaver", {}, true},
      {"-root", {"-root"}, true},
      {"-window-id", {"-window-id", "$ID"}, false},
      {"/p", {"/p", "$ID"}, false},
  };
  for (const Launch& l : launches) {
    SCOPED_TRACE(l.name);
    // A new black window each time, so that no earlier show's photo counts.
    const xcb_window_t host = conn->CreateHostWindow(100, 80, w, h);
    const std::string id = std::to_string(host);
    std::vector<std::string> args;
    for (const std::string& a : l.mode) args.push_back(a == "$ID" ? id : a);
    args.insert(args.end(), overrides.begin(), overrides.end());
    std::map<std::string, std::string> env = {{"DISPLAY", x.Display()},
                                              {"NOXEL_REGISTRY", registry.Dir().Str()},
                                              {"NOXEL_AUDIO_SINK", "fakesink sync=true"}};
    if (l.variable) env["XSCREENSAVER_WINDOW"] = id;
    Child saver(SaverPath(), args, env);
    // Tunnel's first step: the photo over the area's whole height, centred.
    EXPECT_TRUE(WaitFor(
        [&] {
          auto px = conn->Grab(host, 45 + (w - 45) / 2, (h - 60) / 2, 1, 1);
          return !px.empty() && Distance(px[0], kColours[0]) <= 12;
        },
        kStartMs))
        << saver.Stderr();
    saver.Signal(SIGTERM);
    EXPECT_TRUE(saver.EndsKilledBy(SIGTERM, kEndMs)) << saver.Stderr();
    conn->DestroyWindow(host);
  }
}

}  // namespace
}  // namespace e2e
