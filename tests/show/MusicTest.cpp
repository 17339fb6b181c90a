// The show's music: started by the first frame tick, looping by itself, stopped for good by an
// error or by StopAll. Real GStreamer on a silent sink. Until the music plays, the clock skips
// the window thread's waits (the creation pause, holds, frame intervals); from then on it runs
// on real time, as the music does. Every wait is for a condition, bounded by a safety time-out.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "music/MediaEvent.h"
#include "music/testing/GraphTestHooks.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "show/CShowWnd.h"
#include "tests/music/SoundFiles.h"
#include "tests/support/FastForwardClock.h"
#include "tests/support/TestSupport.h"

namespace {

using Hooks = music::GraphTestHooks;
using Steady = std::chrono::steady_clock;
constexpr auto kSafety = std::chrono::seconds(20);
// Posted to make the window thread check whether the loop may end.
constexpr uint32_t kCheckMessage = platform::WM_APP + 1;

class CountingShow : public CShowWnd {
 public:
  CountingShow() : CShowWnd(false) {}
  std::atomic<int> musicMessages{0};
  std::atomic<int> paints{0};
  // The most plays of the music that began while one paint held the window thread.
  std::atomic<int> playsDuringOnePaint{0};
  // Asked after every message: once it holds, the loop ends before it takes another one (a
  // frame tick due meanwhile would start another paint, with its hold).
  std::function<bool()> quitWhen;
  platform::LResult WindowProc(uint32_t msg, platform::WParam w, platform::LParam l) override {
    platform::LResult result = Handle(msg, w, l);
    if (quitWhen && quitWhen()) platform::PostQuitMessage(0);
    return result;
  }
  int Plays() const { return graph ? Hooks::Plays(*graph) : 0; }

 private:
  platform::LResult Handle(uint32_t msg, platform::WParam w, platform::LParam l) {
    if (msg == WM_MUSIC_EVENT) ++musicMessages;
    if (msg == kCheckMessage) return 0;
    if (msg != platform::WM_PAINT) return CShowWnd::WindowProc(msg, w, l);
    ++paints;
    int before = Plays();
    platform::LResult result = CShowWnd::WindowProc(msg, w, l);
    playsDuringOnePaint = std::max(int(playsDuringOnePaint), Plays() - before);
    return result;
  }
};

class ShowMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* dir = getenv("NOXEL_GST_REGISTRY_DIR"))
      setenv("GST_REGISTRY", (std::string(dir) + "/gst-registry.bin").c_str(), 1);
    setenv("NOXEL_AUDIO_SINK", "fakesink sync=true", 1);
    platform::SetClock(&clock);
    backend = &platform::InitHeadless({640, 480});
    firstTickPending = true;
    frameCounter = 0;
  }
  void TearDown() override {
    platform::Shutdown();
    platform::SetClock(nullptr);
  }

  // Pictures that never decode: the styles skip them, so frames come as fast as the timer.
  void AddUndecodablePictures() {
    registry.Dir().Write("pictures/a.jpg", "never decodes");
    registry.Dir().Write("pictures/b.jpg", "never decodes");
  }
  // Real pictures: Slide Show shows each and holds it for a second.
  void AddPictures() {
    std::filesystem::create_directories(registry.Dir().Path() / "pictures");
    for (const char* name : {"a.bmp", "b.bmp"})
      std::filesystem::copy_file(std::string(NOXEL_SOURCE_DIR) + "/demo/pictures/night.bmp",
                                 registry.Dir().Path() / "pictures" / name);
  }

  void WriteSettings(const std::string& music, int style) {
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                       registry.Dir().Str() + "/pictures/\"\n\"SSST\"=\"" + std::to_string(style) +
                       "\"\n\"SSMF\"=\"" + music + "\"\n");
  }

  // Runs the loop until pred holds, bounded by the safety time-out; true when it came to hold.
  // The window thread checks after every message of the window; a watcher checks every 10 ms
  // for what other threads change (the music) and wakes the window thread to check too. Only
  // the window thread ends the loop, so no quit is left over for the next run.
  static bool RunUntil(CountingShow& wnd, const std::function<bool()>& pred) {
    std::atomic<bool> held{false}, timedOut{false}, ended{false};
    auto done = [&] {
      if (pred()) held = true;
      return held || timedOut;
    };
    wnd.quitWhen = done;
    std::thread watcher([&] {
      auto deadline = Steady::now() + kSafety;
      while (!ended && !done()) {
        if (Steady::now() >= deadline) timedOut = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      (void)platform::PostMessage(wnd.GetSafeHwnd(), kCheckMessage, 0, 0);
    });
    platform::RunMessageLoop();
    ended = true;
    watcher.join();
    wnd.quitWhen = nullptr;
    return held;
  }

  bool Create(CShowWnd& wnd) {
    return wnd.Create(0, "show", platform::WS_POPUP | platform::WS_VISIBLE, {0, 0, 640, 480}, 0, 0);
  }

  // Skips the waits until a test turns it to real time (once the music plays).
  testsupport::FastForwardClock clock;
  testsupport::ScopedRegistry registry;
  platform::HeadlessBackend* backend = nullptr;
};

constexpr int kSlideShow = 2;
constexpr int kBouncingSlides = 4;

TEST_F(ShowMusicTest, TheFirstTickStartsTheMusicAndItPlaysAgainAtEveryEnd) {
  AddUndecodablePictures();
  WriteSettings(registry.Dir().Write("short.wav", musictest::WavFile(0.3)), kSlideShow);
  CountingShow wnd;
  ASSERT_TRUE(Create(wnd));
  EXPECT_FALSE(wnd.graph) << "no music before the first frame tick";
  ASSERT_TRUE(RunUntil(wnd, [&] { return !firstTickPending; }));
  ASSERT_TRUE(wnd.graph) << "the first tick opens the music";
  clock.SetFastForward(false);
  EXPECT_TRUE(RunUntil(wnd, [&] { return wnd.Plays() >= 4; }))
      << "the music stopped after " << wnd.Plays() << " plays";
  EXPECT_GE(wnd.musicMessages, 3) << "every end is announced";
  wnd.StopAll();
  EXPECT_FALSE(wnd.graph);
  wnd.StopAll();  // harmless
  EXPECT_EQ(wnd.frameTimer, 0u);
  EXPECT_EQ(wnd.bannerTimer, 0u);
  // A message that arrives after the graph is gone finds nothing to do.
  EXPECT_EQ(wnd.OnMusicEvent(0, 0), 0);
  EXPECT_EQ(wnd.ReadMusicEvent(), MusicEventResult::Nothing);
  wnd.DestroyWindow();
}

TEST_F(ShowMusicTest, TheMusicLoopsWhileASlideShowHoldsTheWindowThread) {
  AddPictures();
  WriteSettings(registry.Dir().Write("short.wav", musictest::WavFile(0.3)), kSlideShow);
  CountingShow wnd;
  ASSERT_TRUE(Create(wnd));
  ASSERT_TRUE(RunUntil(wnd, [&] { return !firstTickPending; }));
  ASSERT_TRUE(wnd.graph);
  // Each Slide Show paint holds the window thread for a real second from now on, through which
  // the 0.3 s music must end and start again by itself; a loop that waited for the window
  // thread would not.
  clock.SetFastForward(false);
  EXPECT_TRUE(RunUntil(wnd, [&] { return wnd.paints >= 2 && wnd.playsDuringOnePaint >= 1; }))
      << "the music waited behind the hold: " << wnd.playsDuringOnePaint << " plays began in "
      << wnd.paints << " paints";
  wnd.DestroyWindow();
}

TEST_F(ShowMusicTest, AnErrorStopsTheMusicForGoodWhileTheShowGoesOn) {
  AddUndecodablePictures();
  WriteSettings(registry.Dir().Write("short.wav", musictest::WavFile(0.3)), kBouncingSlides);
  CountingShow wnd;
  ASSERT_TRUE(Create(wnd));
  clock.SetFastForward(false);
  ASSERT_TRUE(RunUntil(wnd, [&] { return wnd.Plays() >= 2; }));
  Hooks::PostError(*wnd.graph, "the output failed");
  ASSERT_TRUE(RunUntil(wnd, [&] { return !Hooks::IsPlaying(*wnd.graph); }))
      << "the show did not stop the music on the error";
  int plays = wnd.Plays();
  int frames = wnd.paints;
  // Long enough for several plays of the 0.3 s file, had it gone on.
  auto playsOfTheFile = Steady::now() + std::chrono::milliseconds(1000);
  ASSERT_TRUE(RunUntil(wnd, [&] {
    return wnd.paints > frames + 3 && Steady::now() > playsOfTheFile;
  })) << "the show goes on";
  EXPECT_EQ(wnd.Plays(), plays) << "after an error the music must not restart";
  EXPECT_FALSE(Hooks::IsPlaying(*wnd.graph));
  EXPECT_TRUE(wnd.graph) << "the graph stays until StopAll";
  wnd.DestroyWindow();
}

TEST_F(ShowMusicTest, MissingOrUnplayableMusicIsTriedOnceAndTheShowGoesOn) {
  AddUndecodablePictures();
  std::string fifo = registry.Dir().Str() + "/music.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct {
    const char* name;
    std::string path;
    bool graphBuilt;
  } cases[] = {{"no music", "", false},
               {"missing file", registry.Dir().Str() + "/nothing.mp3", false},
               {"a FIFO, which nobody writes", fifo, false},
               {"a folder", registry.Dir().Str(), false},
               {"corrupt file", registry.Dir().Write("junk.mp3", std::string(4000, '\x5a')), true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    firstTickPending = true;
    WriteSettings(c.path, kSlideShow);
    CountingShow wnd;
    ASSERT_TRUE(Create(wnd));
    ASSERT_TRUE(RunUntil(wnd, [&] { return !firstTickPending; })) << "the one attempt was made";
    EXPECT_EQ(bool(wnd.graph), c.graphBuilt) << "a graph is built only for a regular file";
    EXPECT_FALSE(wnd.PlayMusic());
    int frames = wnd.paints;
    EXPECT_TRUE(RunUntil(wnd, [&] { return wnd.paints > frames; })) << "the show goes on";
    wnd.DestroyWindow();
  }
}

}  // namespace
