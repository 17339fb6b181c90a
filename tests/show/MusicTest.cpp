// The show's music: started by the first frame tick, looped on every end, stopped for good by
// an error or by StopAll. Real GStreamer, real time, a silent sink.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "music/MediaEvent.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "show/CShowWnd.h"
#include "tests/music/SoundFiles.h"
#include "tests/support/TestSupport.h"

namespace {

class CountingShow : public CShowWnd {
 public:
  CountingShow() : CShowWnd(false) {}
  std::atomic<int> musicMessages{0};
  int paints = 0;
  platform::LResult WindowProc(uint32_t msg, platform::WParam w, platform::LParam l) override {
    if (msg == WM_MUSIC_EVENT) ++musicMessages;
    if (msg == platform::WM_PAINT) ++paints;
    return CShowWnd::WindowProc(msg, w, l);
  }
};

class ShowMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* dir = getenv("NOXEL_GST_REGISTRY_DIR"))
      setenv("GST_REGISTRY", (std::string(dir) + "/gst-registry.bin").c_str(), 1);
    setenv("NOXEL_AUDIO_SINK", "fakesink sync=true", 1);
    backend = &platform::InitHeadless({640, 480});
    firstTickPending = true;
    frameCounter = 0;
    registry.Dir().Write("pictures/a.jpg", "never decodes");
    registry.Dir().Write("pictures/b.jpg", "never decodes");
  }
  void TearDown() override { platform::Shutdown(); }

  void WriteSettings(const std::string& music) {
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" +
                       registry.Dir().Str() + "/pictures/\"\n\"SSST\"=\"2\"\n\"SSMF\"=\"" + music +
                       "\"\n");
  }

  // Runs the loop for ms of real time.
  static void RunFor(int ms) {
    std::thread stopper([ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      platform::PostQuitMessage(0);
    });
    platform::RunMessageLoop();
    stopper.join();
  }

  // Runs the loop until pred holds (checked every 20 ms) or timeoutMs has passed; true when
  // pred came to hold.
  static bool RunUntil(const std::function<bool()>& pred, int timeoutMs) {
    std::atomic<bool> held{false};
    std::thread watcher([&] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) {
          held = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      platform::PostQuitMessage(0);
    });
    platform::RunMessageLoop();
    watcher.join();
    return held;
  }

  bool Create(CShowWnd& wnd) {
    return wnd.Create(0, "show", platform::WS_POPUP | platform::WS_VISIBLE, {0, 0, 640, 480}, 0,
                      0);
  }

  testsupport::ScopedRegistry registry;
  platform::HeadlessBackend* backend = nullptr;
};

TEST_F(ShowMusicTest, TheFirstTickStartsTheMusicAndEveryEndPlaysItAgain) {
  WriteSettings(registry.Dir().Write("short.wav", musictest::WavFile(0.3)));
  CountingShow wnd;
  ASSERT_TRUE(Create(wnd));
  EXPECT_FALSE(wnd.graph) << "no music before the first frame tick";
  RunFor(400);
  ASSERT_TRUE(wnd.graph) << "the first tick opens the music";
  // One play of the 0.3 s file queues a handful of events (state changes and its end); only a
  // loop that restarts after every end keeps them coming.
  EXPECT_TRUE(RunUntil([&] { return wnd.musicMessages >= 20; }, 20000))
      << "the music stopped looping after " << wnd.musicMessages << " events";
  wnd.StopAll();
  EXPECT_FALSE(wnd.graph);
  wnd.StopAll();  // harmless
  EXPECT_EQ(wnd.frameTimer, 0u);
  EXPECT_EQ(wnd.bannerTimer, 0u);
  // A message that arrives after the graph is gone finds nothing to do.
  EXPECT_EQ(wnd.OnMusicEvent(0, 0), 0);
  EXPECT_EQ(wnd.ReadMusicEvent(), 3);
  wnd.DestroyWindow();
}

TEST_F(ShowMusicTest, AnErrorStopsTheMusicForGoodWhileTheShowGoesOn) {
  WriteSettings(registry.Dir().Write("short.wav", musictest::WavFile(0.3)));
  CountingShow wnd;
  ASSERT_TRUE(Create(wnd));
  RunFor(400);
  ASSERT_TRUE(wnd.graph);
  wnd.graph->PostErrorForTest("the output failed");
  RunFor(500);
  int settled = wnd.musicMessages;
  int frames = wnd.paints;
  RunFor(1500);
  EXPECT_LE(wnd.musicMessages, settled + 1) << "after an error the music must not restart";
  EXPECT_TRUE(wnd.graph) << "the graph stays until StopAll";
  EXPECT_GT(wnd.paints, frames + 3) << "the show goes on";
  wnd.DestroyWindow();
}

TEST_F(ShowMusicTest, MissingOrUnplayableMusicIsTriedOnceAndTheShowGoesOn) {
  struct {
    const char* name;
    std::string path;
    bool graphBuilt;
  } cases[] = {{"no music", "", false},
               {"missing file", registry.Dir().Str() + "/nothing.mp3", false},
               {"corrupt file", registry.Dir().Write("junk.mp3", std::string(4000, '\x5a')), true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    firstTickPending = true;
    WriteSettings(c.path);
    CountingShow wnd;
    ASSERT_TRUE(Create(wnd));
    RunFor(600);
    EXPECT_FALSE(firstTickPending.load()) << "the one attempt was made";
    EXPECT_EQ(bool(wnd.graph), c.graphBuilt) << "a graph is built only for a file that exists";
    EXPECT_FALSE(wnd.PlayMusic() && !c.graphBuilt);
    int frames = wnd.paints;
    RunFor(500);
    EXPECT_GT(wnd.paints, frames) << "the show goes on without music";
    wnd.DestroyWindow();
  }
}

}  // namespace
