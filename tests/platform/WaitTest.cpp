// Waits on the window thread (platform::Sleep inside a handler): what was drawn is on the screen
// before the wait begins, and the wait ends early for a window's accepted input, for a window
// the display destroyed (which goes only after the handler returns) and for a lost display.

#include <gtest/gtest.h>

#include "tests/platform/HeadlessFixture.h"

namespace platformtest {
namespace {

constexpr Color kBlue = 0x0000FF;
constexpr uint32_t kLongWaitMs = 60'000;

// A window that fills itself blue and waits inside WM_PAINT, as a style's hold does.
class WaitingWnd : public RecordingWnd {
 public:
  bool endsOnKeys = false;
  uint64_t waitedMs = 0;
  bool aliveAfterWait = false;
  Color shownBeforeWait = 0;
  HeadlessBackend* backend = nullptr;  // set once the window is to wait in its paints

  LResult WindowProc(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg != WM_PAINT || !backend) return RecordingWnd::WindowProc(msg, wParam, lParam);
    sent.push_back({msg, wParam, lParam});
    PaintDC dc(*this);
    dc.FillSolidRect(GetClientRect(), kBlue);
    const uint64_t start = GetClock().NowMs();
    WindowId id = GetSafeHwnd();
    // Sampled from the clock's first alarm inside the wait: the screen as the user sees it then.
    VirtualClock& clock = static_cast<VirtualClock&>(GetClock());
    clock.AddAlarm(start + 1, [this, id](uint64_t) {
      auto pixels = backend->WindowPixels(id);
      shownBeforeWait = pixels ? pixels->PixelColor(5, 5) : 0xDEAD;
      return uint64_t(0);
    });
    Sleep(kLongWaitMs);
    waitedMs = GetClock().NowMs() - start;
    aliveAfterWait = IsWindow();
    return 0;
  }
  bool EndsWaits(uint32_t msg, WParam, LParam) override { return endsOnKeys && msg == WM_KEYDOWN; }
};

class WaitTest : public HeadlessTest {
 protected:
  void Paint(WaitingWnd& wnd, const std::function<void()>& during) {
    wnd.backend = backend;
    clock.AddAlarm(clock.NowMs() + 500, [during](uint64_t) {
      during();
      return uint64_t(0);
    });
    wnd.InvalidateRect(nullptr, false);
    wnd.UpdateWindow();
  }
  BackendEvent Key(const Wnd& wnd) {
    BackendEvent e;
    e.type = BackendEvent::Type::KeyPress;
    e.window = wnd.GetSafeHwnd();
    e.keysym = 'a';
    return e;
  }
};

TEST_F(WaitTest, WhatWasDrawnIsShownBeforeTheWait) {
  WaitingWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 80});
  Paint(wnd, [] {});
  EXPECT_EQ(wnd.shownBeforeWait, kBlue) << "the fill must be on the screen during the wait";
  EXPECT_EQ(wnd.waitedMs, kLongWaitMs) << "nothing cut this wait short";
}

TEST_F(WaitTest, AcceptedInputEndsTheWaitAndIsStillDispatched) {
  for (bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "window accepts keys" : "window ignores keys");
    WaitingWnd wnd;
    wnd.endsOnKeys = accepts;
    CreatePainted(wnd, {0, 0, 100, 80});
    Paint(wnd, [&] { backend->InjectEvent(Key(wnd)); });
    if (accepts) {
      EXPECT_GE(wnd.waitedMs, 500u);
      EXPECT_LE(wnd.waitedMs, 520u) << "the wait ends within one slice of the key";
    } else {
      EXPECT_EQ(wnd.waitedMs, kLongWaitMs);
    }
    EXPECT_EQ(wnd.Count(WM_KEYDOWN), 0u) << "not dispatched inside the paint";
    ASSERT_TRUE(PumpMessages());
    EXPECT_EQ(wnd.Count(WM_KEYDOWN), 1u) << "dispatched by the loop afterwards";
    wnd.DestroyWindow();
  }
}

TEST_F(WaitTest, AHostGoingAwayEndsTheWaitAndTheWindowGoesAfterTheHandler) {
  WindowId host = backend->CreateForeignWindow({10, 10, 100, 80});
  WaitingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "child", WS_CHILD | WS_VISIBLE, {0, 0, 100, 80}, host, 0));
  ASSERT_TRUE(PumpMessages());
  Paint(wnd, [&] { backend->DestroyForeign(host); });
  EXPECT_LE(wnd.waitedMs, 520u);
  EXPECT_TRUE(wnd.aliveAfterWait) << "the window must outlive the handler that waits";
  (void)PumpMessages();
  EXPECT_FALSE(wnd.IsWindow()) << "and go when the loop looks next";
}

TEST_F(WaitTest, ALostDisplayEndsTheWait) {
  WaitingWnd wnd;
  CreatePainted(wnd, {0, 0, 100, 80});
  Paint(wnd, [&] { backend->Disconnect(); });
  EXPECT_LE(wnd.waitedMs, 520u);
  EXPECT_FALSE(PumpMessages()) << "the loop ends";
  EXPECT_FALSE(wnd.IsWindow());
}

}  // namespace
}  // namespace platformtest
