#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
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
  // The thread that creates and runs the windows.
  std::thread::id windowThread;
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
  if (e.type == T::Configure) {
    // A host's window that changed size: each of our windows inside it hears of it. Our own
    // windows' configures are our own doing.
    for (Wnd* child : detail::LiveWindows())
      if (WindowState::Of(*child).foreignParent == e.window)
        Post(child->GetSafeHwnd(), WM_HOSTSIZE, 0, PackPoint({e.rect.Width(), e.rect.Height()}));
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
  detail::DestroyLiveWindows();
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  L.queue.clear();
  L.quitPosted = false;
  L.mainGone = false;
}

enum class Got { Message, Quit, Nothing };

// Display events that destroy windows, held back while the window thread waits inside a
// handler (a paint must not see its window go) and handled when the loop next looks.
std::vector<BackendEvent>& DeferredEvents() {
  static auto* events = new std::vector<BackendEvent>;
  return *events;
}

bool DestroysWindows(const BackendEvent& e) {
  return e.type == BackendEvent::Type::Destroyed || e.type == BackendEvent::Type::Error;
}

// Why a wait on the window thread ends early, apart from the messages windows accept.
struct WaitState {
  bool displayLost = false;
};
WaitState waitState;

// The exit code of the Quit that TakeEvents decided on: 1 when the display was lost, so that a
// host can tell that from a normal end.
int eventsQuitCode = 0;
Queued EventsQuit() { return {0, WM_QUIT, WParam(std::exchange(eventsQuitCode, 0)), 0}; }

// Handles what the display delivered; returns Quit when the loop must end at once.
Got TakeEvents(std::vector<BackendEvent>& events, bool connected) {
  std::vector<BackendEvent> deferred;
  deferred.swap(DeferredEvents());
  for (const BackendEvent& e : deferred) HandleEvent(e);
  for (const BackendEvent& e : events) HandleEvent(e);
  events.clear();
  if (!connected) {
    Log("display connection lost: closing all windows and exiting with status 1");
    waitState.displayLost = false;
    eventsQuitCode = 1;
    DestroyAllWindows();
    return Got::Quit;
  }
  if (detail::TakeQuitSignal()) {
    DestroyAllWindows();
    return Got::Quit;
  }
  return Got::Nothing;
}

// Puts what every window drew and did not show yet on the screen.
void FlushWindows() {
  for (Wnd* w : detail::LiveWindows())
    if (auto surface = WindowState::Of(*w).Surface()) surface->Flush();
}

// The earliest window timer's due time, or 0 when none runs.
uint64_t NextTimerDue() {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  uint64_t nextDue = 0;
  for (const Timer& t : L.timers)
    if (nextDue == 0 || t.dueMs < nextDue) nextDue = t.dueMs;
  return nextDue;
}

// The next message that is ready now, in the classic order, after handling what the display
// delivered meanwhile. A Quit carries its exit code in wParam.
Got TakeReady(Queued& out) {
  LoopState& L = Loop();
  VideoBackend* backend = detail::CurrentBackend();
  if (!backend) {
    out = {0, WM_QUIT, 0, 0};
    return Got::Quit;
  }
  std::vector<BackendEvent> events;
  bool connected = backend->WaitEvents(0, events);
  if (TakeEvents(events, connected) == Got::Quit) {
    out = EventsQuit();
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
  const uint64_t now = GetClock().NowMs();
  std::lock_guard lock(L.mutex);
  Timer* due = nullptr;
  for (Timer& t : L.timers)
    if (t.dueMs <= now && (!due || t.dueMs < due->dueMs)) due = &t;
  if (!due) return Got::Nothing;
  // However often it came due meanwhile, one message. The next period keeps the timer's
  // phase, so a wake-up a little late does not stretch every period (a 10 ms frame timer would
  // give 95 frames a second); after a whole missed period it starts now.
  const uint64_t next = due->dueMs + due->intervalMs;
  due->dueMs = next > now ? next : now + due->intervalMs;
  out = {due->window, WM_TIMER, due->id, 0};
  return Got::Message;
}

// Blocks until work may be ready: a display event, a post from another thread or the next
// timer. Under a virtual clock (or another clock that skips waits) it moves time to the next
// deadline instead. Quit when the loop must end at once.
Got WaitForWork() {
  VideoBackend* backend = detail::CurrentBackend();
  if (!backend) return Got::Quit;
  // Whatever the handlers drew is on the screen before the thread waits.
  FlushWindows();
  Clock& clock = GetClock();
  const uint64_t now = clock.NowMs();
  const uint64_t nextDue = NextTimerDue();
  int timeoutMs = -1;
  if (clock.IsVirtual()) {
    auto& virtualClock = static_cast<VirtualClock&>(clock);
    uint64_t alarm = virtualClock.NextAlarm();
    if (nextDue != 0 && (alarm == 0 || nextDue <= alarm)) {
      virtualClock.Advance(nextDue > now ? nextDue - now : 0);
      return Got::Nothing;
    }
    if (alarm != 0) {
      virtualClock.AdvanceToNextAlarm(UINT64_MAX);
      return Got::Nothing;
    }
    // Nothing will come due: only another thread or the display can bring work.
  } else if (nextDue != 0 && clock.SkipsWaits()) {
    // The time to the next timer is skipped; the display is still read, without waiting.
    clock.SleepMs(uint32_t(std::min<uint64_t>(nextDue > now ? nextDue - now : 0, UINT32_MAX)));
    timeoutMs = 0;
  } else if (nextDue != 0) {
    timeoutMs = int(std::min<uint64_t>(nextDue > now ? nextDue - now : 0, INT_MAX));
  }
  std::vector<BackendEvent> events;
  bool connected = backend->WaitEvents(timeoutMs, events);
  return TakeEvents(events, connected);
}

// The next message in the classic order, waiting for one when block is set.
Got Next(Queued& out, bool block) {
  for (;;) {
    Got got = TakeReady(out);
    if (got != Got::Nothing || !block) return got;
    if (WaitForWork() == Got::Quit) {
      out = EventsQuit();
      return Got::Quit;
    }
  }
}

// Takes the display's events during a wait: input is queued as usual, exposures are answered,
// and what would destroy a window waits for the loop.
void WatchDisplayDuringWait(int timeoutMs) {
  VideoBackend* backend = detail::CurrentBackend();
  if (!backend) return;
  std::vector<BackendEvent> events;
  if (!backend->WaitEvents(timeoutMs, events)) waitState.displayLost = true;
  for (const BackendEvent& e : events) {
    if (DestroysWindows(e))
      DeferredEvents().push_back(e);
    else
      HandleEvent(e);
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
  L.windowThread = std::this_thread::get_id();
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

void DestroyLiveWindows() {
  // By id: destroying one window may delete others (a window that owns child windows).
  std::vector<WindowId> ids;
  for (Wnd* w : LiveWindows()) ids.push_back(w->GetSafeHwnd());
  for (WindowId id : ids)
    if (Wnd* still = FindWindow(id)) still->DestroyWindow();
}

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
  DeferredEvents().clear();
  waitState = {};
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

namespace {

bool OnWindowThread() {
  LoopState& L = Loop();
  std::lock_guard lock(L.mutex);
  return !L.windows.empty() && L.windowThread == std::this_thread::get_id();
}

// A queued message that a window accepts as the end of waits. The handlers are asked without
// the loop's lock held.
bool QueuedMessageEndsWaits() {
  LoopState& L = Loop();
  std::vector<Queued> queued;
  {
    std::lock_guard lock(L.mutex);
    queued.assign(L.queue.begin(), L.queue.end());
  }
  for (const Queued& m : queued) {
    Wnd* w = detail::FindWindow(m.window);
    if (w && w->EndsWaits(m.msg, m.wParam, m.lParam)) return true;
  }
  return false;
}

}  // namespace

bool WaitInterrupted() {
  if (QuitRequested()) return true;
  if (!OnWindowThread()) return false;
  if (waitState.displayLost) return true;
  for (const BackendEvent& e : DeferredEvents())
    if (DestroysWindows(e)) return true;
  return QueuedMessageEndsWaits();
}

namespace {
thread_local const std::atomic<bool>* workAbandonFlag = nullptr;
}  // namespace

void SetWorkAbandonFlag(const std::atomic<bool>* flag) { workAbandonFlag = flag; }

bool IsWindowThread() { return OnWindowThread(); }

bool WorkInterrupted() {
  if (QuitRequested()) return true;
  if (!OnWindowThread()) return workAbandonFlag && workAbandonFlag->load();
  WatchDisplayDuringWait(0);
  return WaitInterrupted();
}

void Sleep(uint32_t ms) {
  Clock& clock = GetClock();
  if (!OnWindowThread()) {
    clock.SleepMs(ms);
    return;
  }
  FlushWindows();
  // In slices, watching the display between them, so that input which ends waits is seen.
  constexpr uint64_t kSliceMs = 20;
  const uint64_t start = clock.NowMs();
  const uint64_t end = start + ms;
  // Says so when a wait ends early: how a close that did not wait for a hold can be told.
  auto interrupted = [&] {
    if (!WaitInterrupted()) return false;
    Log("window thread: a wait of %u ms gave way after %llu ms", ms,
        static_cast<unsigned long long>(clock.NowMs() - start));
    return true;
  };
  for (uint64_t now = start; now < end; now = clock.NowMs()) {
    if (clock.SkipsWaits()) {
      WatchDisplayDuringWait(0);
      if (interrupted()) return;
      clock.SleepMs(uint32_t(std::min(kSliceMs, end - now)));
    } else {
      if (interrupted()) return;
      WatchDisplayDuringWait(int(std::min(kSliceMs, end - now)));
    }
  }
}

}  // namespace platform
