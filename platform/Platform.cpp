#include "platform/Platform.h"

#include <atomic>
#include <csignal>

#include "platform/WindowState.h"
#include "platform/headless/HeadlessBackend.h"

namespace platform {

namespace {

std::unique_ptr<VideoBackend>& Owned() {
  static auto* backend = new std::unique_ptr<VideoBackend>;  // Outlives static windows.
  return *backend;
}

// Read by the signal handler, so an atomic beside the owner.
std::atomic<VideoBackend*> current{nullptr};
volatile std::sig_atomic_t quitSignal = 0;

void OnQuitSignal(int) {
  quitSignal = 1;
  if (VideoBackend* backend = current.load()) backend->Wake();
}

}  // namespace

namespace detail {

VideoBackend* CurrentBackend() { return current.load(); }

void InstallBackend(std::unique_ptr<VideoBackend> backend) {
  DestroyLiveWindows();
  current.store(backend.get());
  Owned() = std::move(backend);
}

bool TakeQuitSignal() {
  if (!quitSignal) return false;
  quitSignal = 0;
  return true;
}

}  // namespace detail

bool QuitRequested() { return quitSignal != 0; }

void RequestQuit() { OnQuitSignal(0); }

HeadlessBackend& InitHeadless(Size screen) {
  std::unique_ptr<HeadlessBackend> backend = CreateHeadlessBackend(screen);
  HeadlessBackend& ref = *backend;
  detail::InstallBackend(std::move(backend));
  return ref;
}

void Shutdown() {
  // A destroyed window must not present through a backend that is closing underneath it.
  detail::InstallBackend(nullptr);
  detail::ResetMessageQueue();
  quitSignal = 0;
}

void InstallQuitOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

Size ScreenSize() {
  VideoBackend* backend = detail::CurrentBackend();
  return backend ? backend->ScreenSize() : Size{};
}

Point GetCursorPos() {
  VideoBackend* backend = detail::CurrentBackend();
  return backend ? backend->PointerPosition() : Point{};
}

}  // namespace platform
