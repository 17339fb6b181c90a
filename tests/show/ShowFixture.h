#pragma once
// A show window on the headless screen under a virtual clock: nothing waits for real time, and
// every pause, timer and banner step lands exactly when it would on a real screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessBackend.h"
#include "show/CShowWnd.h"
#include "tests/support/TestSupport.h"

namespace showtest {

// Records when frame ticks and paints arrive, and whether the object was deleted.
class RecordingShow : public CShowWnd {
 public:
  explicit RecordingShow(bool autoDelete = false, bool* deleted = nullptr)
      : CShowWnd(autoDelete), deleted_(deleted) {}
  ~RecordingShow() override {
    if (deleted_) *deleted_ = true;
  }
  std::vector<uint64_t> tickTimes;
  std::vector<uint64_t> paintTimes;

  platform::LResult WindowProc(uint32_t msg, platform::WParam w, platform::LParam l) override {
    if (msg == platform::WM_TIMER) tickTimes.push_back(platform::GetClock().NowMs());
    if (msg == platform::WM_PAINT) paintTimes.push_back(platform::GetClock().NowMs());
    return CShowWnd::WindowProc(msg, w, l);
  }

 private:
  bool* deleted_;
};

class ShowFixture : public ::testing::Test {
 protected:
  static constexpr int kScreenW = 1024;
  static constexpr int kScreenH = 768;

  void SetUp() override {
    platform::SetClock(&clock);
    backend = &platform::InitHeadless({kScreenW, kScreenH});
    // Process-wide state starts fresh for every test, as it does for every process.
    firstTickPending = true;
    frameCounter = 0;
  }
  void TearDown() override {
    platform::Shutdown();
    platform::SetClock(nullptr);
  }

  // Pictures that never decode: every style skips them, so only the frame cycle draws.
  std::string AddUndecodablePictures(int count) {
    std::string folder = registry.Dir().Str() + "/pictures/";
    for (int i = 0; i < count; ++i)
      registry.Dir().Write("pictures/p" + std::to_string(i) + ".jpg", "not a picture");
    return folder;
  }

  void WriteSettings(const std::string& folder, int style, int speedIndex,
                     const std::string& text = "") {
    registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSVC\"=\"" + folder +
                       "\"\n\"SSST\"=\"" + std::to_string(style) + "\"\n\"SSSP\"=\"" +
                       std::to_string(speedIndex) + "\"\n\"SSTX\"=\"" + text + "\"\n");
  }

  // Runs the message loop until the virtual clock has moved on by ms. What falls due at that
  // very moment may or may not have run, so tests stop between events, not on them.
  void RunFor(uint64_t ms) {
    clock.AddAlarm(clock.NowMs() + ms, [](uint64_t) {
      platform::PostQuitMessage(0);
      return uint64_t(0);
    });
    platform::RunMessageLoop();
  }

  bool CreateTopLevel(CShowWnd& wnd) {
    return wnd.Create(0, "show", platform::WS_POPUP | platform::WS_VISIBLE,
                      {0, 0, kScreenW, kScreenH}, 0, 0);
  }

  // Fills the whole window white through a window DC, so erased areas show as black.
  static void PaintWhite(CShowWnd& wnd) {
    auto dc = wnd.GetWindowDC();
    dc->FillSolidRect(wnd.GetClientRect(), 0xFFFFFF);
  }

  platform::Color Pixel(const CShowWnd& wnd, int x, int y) {
    auto pixels = backend->WindowPixels(wnd.GetSafeHwnd());
    return pixels ? pixels->PixelColor(x, y) : 0xDEAD;
  }

  platform::VirtualClock clock;
  testsupport::ScopedRegistry registry;
  platform::HeadlessBackend* backend = nullptr;
};

}  // namespace showtest
