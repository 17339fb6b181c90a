#pragma once
// A headless screen under a virtual clock, and a window that records what it is sent.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Wnd.h"
#include "platform/headless/HeadlessBackend.h"

namespace platformtest {

using namespace platform;

struct Sent {
  uint32_t msg = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  bool operator==(const Sent&) const = default;
};

class RecordingWnd : public Wnd {
 public:
  // Returns a result to answer the message itself, or nothing to fall through to the default.
  using Hook = std::function<std::optional<LResult>(uint32_t, WParam, LParam)>;

  std::vector<Sent> sent;
  Hook hook;
  bool postNcDestroyCalled = false;

  LResult WindowProc(uint32_t msg, WParam wParam, LParam lParam) override {
    sent.push_back({msg, wParam, lParam});
    if (hook)
      if (auto r = hook(msg, wParam, lParam)) return *r;
    return Wnd::WindowProc(msg, wParam, lParam);
  }
  // The messages seen, in order, limited to the ones named.
  std::vector<uint32_t> Only(std::initializer_list<uint32_t> wanted) const {
    std::vector<uint32_t> out;
    for (const Sent& s : sent)
      for (uint32_t w : wanted)
        if (s.msg == w) out.push_back(s.msg);
    return out;
  }
  size_t Count(uint32_t msg) const {
    size_t n = 0;
    for (const Sent& s : sent) n += s.msg == msg;
    return n;
  }

 protected:
  void PostNcDestroy() override { postNcDestroyCalled = true; }
};

class HeadlessTest : public ::testing::Test {
 protected:
  static constexpr Size kScreen{320, 240};

  void SetUp() override {
    SetClock(&clock);
    backend = &InitHeadless(kScreen);
  }
  void TearDown() override {
    Shutdown();
    SetClock(nullptr);
  }
  // A top-level window covering rect whose first paint has already happened.
  void CreatePainted(RecordingWnd& wnd, const Rect& rect, Color background = 0) {
    ASSERT_TRUE(wnd.CreateEx(0, "test", WS_POPUP | WS_VISIBLE, rect, 0, 0, background));
    ASSERT_TRUE(PumpMessages());
    wnd.sent.clear();
    backend->ClearPresentLog();
  }
  // A key press for wnd, as the user's input that ends waits.
  void PressKey(const Wnd& wnd) {
    BackendEvent e;
    e.type = BackendEvent::Type::KeyPress;
    e.window = wnd.GetSafeHwnd();
    e.keysym = 'a';
    backend->InjectEvent(e);
  }

  VirtualClock clock;
  HeadlessBackend* backend = nullptr;
};

}  // namespace platformtest
