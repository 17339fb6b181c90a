#include "platform/Platform.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/Log.h"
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
// The signal that asked the program to end; kept after the loop took the request, so that main
// can end by it once everything has stopped.
volatile std::sig_atomic_t endingSignal = 0;

// How long the program may take to end after SIGTERM or SIGINT before the watchdog ends it.
constexpr long kQuitGraceMs = 1000;
sem_t watchdogSignal;

// Started with the handler, it sleeps until a quit signal comes. If the loop has not taken the
// request a grace period later (its window thread blocked somewhere the loop cannot wake it), it
// ends the process without running anything else, which also releases the keyboard and pointer
// grabs. A request the loop took (or that Shutdown forgot) disarms it.
void RunQuitWatchdog() {
  for (;;) {
    while (sem_wait(&watchdogSignal) != 0 && errno == EINTR) {
    }
    timespec grace{kQuitGraceMs / 1000, (kQuitGraceMs % 1000) * 1'000'000};
    while (nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    if (!quitSignal) continue;
    static const char kLine[] = "noxel: the program did not end within a second of the signal\n";
    if (LogEnabled()) (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
    // Ended by the signal as a host expects; a request without one (RequestQuit) exits 0.
    if (const int sig = endingSignal) {
      signal(sig, SIG_DFL);
      kill(getpid(), sig);
    }
    _exit(0);
  }
}

void OnQuitSignal(int sig) {
  int savedErrno = errno;
  quitSignal = 1;
  if (sig > 0) endingSignal = sig;
  if (VideoBackend* backend = current.load()) backend->Wake();
  sem_post(&watchdogSignal);  // async-signal-safe
  errno = savedErrno;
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

int EndingSignal() { return endingSignal; }

void EndBySignal() {
  const int sig = endingSignal;
  if (sig == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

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
  static std::once_flag watchdogOnce;
  std::call_once(watchdogOnce, [] {
    sem_init(&watchdogSignal, 0, 0);
    std::thread(RunQuitWatchdog).detach();
  });
  // SA_RESTART keeps every other blocking call free of EINTR surprises; a call that never
  // returns is the watchdog's to end.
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
