#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/WindowState.h"

// One message queue serves the process: the system runs all its windows on one thread, and
// other threads only post. Retrieval order is the classic one: posted and input messages in
// arrival order, then a posted quit (or the end that follows the main window's destruction),
// then WM_PAINT for a window with something to paint, then WM_TIMER, lowest of all.

namespace platform {

namespace {

struct Queued {
  WindowId window = 0;
  uint32_t msg = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

struct Timer {
  WindowId window = 0;
  uint32_t id = 0;
  uint32_t intervalMs = 0;
  uint64_t dueMs = 0;
};

// The classic platform never runs a window timer faster than this.
constexpr uint32_t kMinTimerMs = 10;

struct LoopState {
  std::mutex mutex;
  std::map<WindowId, Wnd*> windows;
  std::deque<Queued> queue;
  std::vector<Timer> timers;
  bool quitPosted = false;
  int quitCode = 0;
  Wnd* mainWindow = nullptr;
  bool mainGone = false;
};

LoopState& Loop() {
  static LoopState* state = new LoopState;  // Outlives every static window object.
  return *state;
}

thread_local detail::MessageContext current;

void WakeLoop() {
  if (VideoBackend* backend = detail::CurrentBackend()) backend->Wake();
}

LParam PackPoint(Point p) { return LParam((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x)); }

void Post(WindowId window, uint32_t msg, WParam wParam = 0, LParam lParam = 0) {
  platform::PostMessage(window, msg, wParam, lParam);
}

bool Ours(FocusMode mode) { return mode == FocusMode::Normal || mode == FocusMode::WhileGrabbed; }

// Destroys our window id and, when id is a foreign host, every window of ours inside it: the
// display has already dropped them all.
void WindowVanished(WindowId id) {
  std::vector<WindowId> victims;
  if (detail::FindWindow(id)) victims.push_back(id);
  for (Wnd* w : detail::LiveWindows())
    if (WindowState::Of(*w).foreignParent == id) victims.push_back(w->GetSafeHwnd());
  for (WindowId victim : victims) {
    Wnd* w = detail::FindWindow(victim);
    if (!w) continue;
    WindowState::Of(*w).nativeGone = true;
    w->DestroyWindow();
  }
}

void HandleEvent(const BackendEvent& e) {
  using T = BackendEvent::Type;
  if (e.type == T::Destroyed || e.type == T::Error) {
    if (e.type == T::Error) Log("display error concerning window 0x%x: treated as gone", e.window);
    WindowVanished(e.window);
    return;
  }
  Wnd* w = detail::FindWindow(e.window);
  if (!w) return;
  switch (e.type) {
    case T::Expose:
      // The framebuffer holds the window's pixels, so exposure needs no repaint.
      if (auto& surface = WindowState::Of(*w).surface) surface->Present(e.rect);
      break;
    case T::KeyPress:
      if (e.alt)
        Post(e.window, WM_SYSKEYDOWN, e.keysym, LParam(1) << 29);
      else
        Post(e.window, WM_KEYDOWN, e.keysym, 0);
      break;
    case T::ButtonPress:
      // Buttons 4 to 7 are wheel turns, which are not clicks.
      if (e.button == 1) Post(e.window, WM_LBUTTONDOWN, 0, PackPoint(e.point));
      if (e.button == 2) Post(e.window, WM_MBUTTONDOWN, 0, PackPoint(e.point));
      if (e.button == 3) Post(e.window, WM_RBUTTONDOWN, 0, PackPoint(e.point));
      break;
    case T::Motion:
      Post(e.window, WM_MOUSEMOVE, 0, PackPoint(e.point));
      break;
    case T::FocusOut:
      // Focus moves caused by a grab of our own are not a change of activation.
      if (!Ours(e.focusMode)) break;
      Post(e.window, WM_ACTIVATE, WA_INACTIVE);
      Post(e.window, WM_ACTIVATEAPP, 0);
      break;
    case T::FocusIn:
      if (!Ours(e.focusMode)) break;
      Post(e.window, WM_ACTIVATE, 1);
      Post(e.window, WM_ACTIVATEAPP, 1);
      break;
    case T::DeleteRequest:
      Post(e.window, WM_SYSCOMMAND, SC_CLOSE);
      break;
    default:
      break;
  }
}

void DestroyAllWindows() {
  // By id: destroying one window may delete others (a window that owns child windows).
  std::vector<WindowId> ids;
  for (Wnd* w : detail::LiveWindows()) ids.push_back(w->GetSafeHwnd());
  for (WindowId id : ids)
    if (Wnd* still = detail::FindWindow(id)) still->DestroyWindow();
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  L.queue.clear();
  L.quitPosted = false;
  L.mainGone = false;
}

enum class Got { Message, Quit, Nothing };

// Handles what the display delivered; returns Quit when the loop must end at once.
Got TakeEvents(std::vector<BackendEvent>& events, bool connected) {
  for (const BackendEvent& e : events) HandleEvent(e);
  events.clear();
  if (!connected) {
    Log("display connection lost: closing all windows");
    DestroyAllWindows();
    return Got::Quit;
  }
  if (detail::TakeQuitSignal()) {
    DestroyAllWindows();
    return Got::Quit;
  }
  return Got::Nothing;
}

// The next message in the classic order, blocking (or, under a virtual clock, advancing time)
// until there is one when block is set. A Quit carries its exit code in wParam.
Got Next(Queued& out, bool block) {
  LoopState& L = Loop();
  std::vector<BackendEvent> events;
  for (;;) {
    VideoBackend* backend = detail::CurrentBackend();
    if (!backend) {
      out = {0, WM_QUIT, 0, 0};
      return Got::Quit;
    }
    bool connected = backend->WaitEvents(0, events);
    if (TakeEvents(events, connected) == Got::Quit) {
      out = {0, WM_QUIT, 0, 0};
      return Got::Quit;
    }
    {
      std::lock_guard lock(L.mutex);
      if (!L.queue.empty()) {
        out = L.queue.front();
        L.queue.pop_front();
        return Got::Message;
      }
      if (L.quitPosted || L.mainGone) {
        out = {0, WM_QUIT, WParam(L.quitPosted ? L.quitCode : 0), 0};
        L.quitPosted = false;
        L.mainGone = false;
        return Got::Quit;
      }
    }
    for (Wnd* w : detail::LiveWindows()) {
      if (WindowState::Of(*w).NeedsPaint()) {
        out = {w->GetSafeHwnd(), WM_PAINT, 0, 0};
        return Got::Message;
      }
    }
    Clock& clock = GetClock();
    uint64_t now = clock.NowMs();
    uint64_t nextDue = 0;
    {
      std::lock_guard lock(L.mutex);
      Timer* due = nullptr;
      for (Timer& t : L.timers) {
        if (t.dueMs <= now && (!due || t.dueMs < due->dueMs)) due = &t;
        if (nextDue == 0 || t.dueMs < nextDue) nextDue = t.dueMs;
      }
      if (due) {
        // However often it came due meanwhile, one message; the next period starts now.
        due->dueMs = now + due->intervalMs;
        out = {due->window, WM_TIMER, due->id, 0};
        return Got::Message;
      }
    }
    if (!block) return Got::Nothing;

    int timeoutMs = -1;
    if (clock.IsVirtual()) {
      auto& virtualClock = static_cast<VirtualClock&>(clock);
      uint64_t alarm = virtualClock.NextAlarm();
      if (nextDue != 0 && (alarm == 0 || nextDue <= alarm)) {
        virtualClock.Advance(nextDue - now);
        continue;
      }
      if (alarm != 0) {
        virtualClock.AdvanceToNextAlarm(UINT64_MAX);
        continue;
      }
      // Nothing will come due: only another thread or the display can bring work.
    } else if (nextDue != 0) {
      timeoutMs = int(std::min<uint64_t>(nextDue - now, INT_MAX));
    }
    connected = backend->WaitEvents(timeoutMs, events);
    if (TakeEvents(events, connected) == Got::Quit) {
      out = {0, WM_QUIT, 0, 0};
      return Got::Quit;
    }
  }
}

void DispatchQueued(const Queued& m) {
  if (Wnd* w = detail::FindWindow(m.window)) detail::Dispatch(*w, m.msg, m.wParam, m.lParam);
}

}  // namespace

namespace detail {

void RegisterWindow(WindowId id, Wnd* wnd) {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  L.windows[id] = wnd;
}

void UnregisterWindow(WindowId id) {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  L.windows.erase(id);
  std::erase_if(L.queue, [id](const Queued& q) { return q.window == id; });
  std::erase_if(L.timers, [id](const Timer& t) { return t.window == id; });
}

Wnd* FindWindow(WindowId id) {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  auto it = L.windows.find(id);
  return it == L.windows.end() ? nullptr : it->second;
}

std::vector<Wnd*> LiveWindows() {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  std::vector<Wnd*> out;
  for (auto& [id, w] : L.windows) out.push_back(w);
  return out;
}

LResult Dispatch(Wnd& wnd, uint32_t msg, WParam wParam, LParam lParam) {
  // The handler may delete wnd, so only the thread's context is restored afterwards.
  MessageContext saved = current;
  current = {msg, wParam, lParam};
  LResult result = wnd.WindowProc(msg, wParam, lParam);
  current = saved;
  return result;
}

MessageContext CurrentMessage() { return current; }

void SetWindowTimer(WindowId window, uint32_t id, uint32_t intervalMs) {
  intervalMs = std::max(intervalMs, kMinTimerMs);
  uint64_t due = GetClock().NowMs() + intervalMs;
  LoopState& L = Loop();
  {
    std::lock_guard lock(L.mutex);
    auto it = std::find_if(L.timers.begin(), L.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != L.timers.end())
      *it = {window, id, intervalMs, due};
    else
      L.timers.push_back({window, id, intervalMs, due});
  }
  WakeLoop();
}

bool KillWindowTimer(WindowId window, uint32_t id) {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  return std::erase_if(L.timers, [&](const Timer& t) { return t.window == window && t.id == id; }) >
         0;
}

void WindowGone(Wnd* wnd) {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  if (L.mainWindow == wnd) {
    L.mainWindow = nullptr;
    L.mainGone = true;
  }
}

}  // namespace detail

bool PostMessage(WindowId window, uint32_t msg, WParam wParam, LParam lParam) {
  LoopState& L = Loop();
  {
    std::lock_guard lock(L.mutex);
    if (window == 0 || !L.windows.count(window)) return false;
    L.queue.push_back({window, msg, wParam, lParam});
  }
  WakeLoop();
  return true;
}

void detail::ResetMessageQueue() {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  L.queue.clear();
  L.quitPosted = false;
  L.quitCode = 0;
  L.mainGone = false;
  L.mainWindow = nullptr;
}

void PostQuitMessage(int exitCode) {
  LoopState& L = Loop();
  {
    std::lock_guard lock(L.mutex);
    L.quitPosted = true;
    L.quitCode = exitCode;
  }
  WakeLoop();
}

int RunMessageLoop() {
  for (;;) {
    Queued m;
    if (Next(m, true) == Got::Quit) return int(m.wParam);
    DispatchQueued(m);
  }
}

bool PumpMessages() {
  for (;;) {
    Queued m;
    switch (Next(m, false)) {
      case Got::Quit:
        return false;
      case Got::Nothing:
        return true;
      case Got::Message:
        DispatchQueued(m);
        break;
    }
  }
}

void SetMainWindow(Wnd* wnd) {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  L.mainWindow = wnd;
  L.mainGone = false;
}

Wnd* GetMainWindow() {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  return L.mainWindow;
}

}  // namespace platform
