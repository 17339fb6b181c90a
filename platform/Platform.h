#pragma once
// Start and end of the platform layer, and the process-wide services the system's code calls
// directly: screen metrics, the pointer and the multimedia timer.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Types.h"
#include "platform/VideoBackend.h"

namespace platform {

// Opens the X display ($DISPLAY); false (after one NOXEL_LOG line) when there is none.
[[nodiscard]] bool InitX11();
// Opens the Wayland display ($WAYLAND_DISPLAY); false (after one NOXEL_LOG line) when there is
// none.
[[nodiscard]] bool InitWayland();
// Opens the display the environment names (platform/DisplayChoice.h): NOXEL_BACKEND forces
// x11 or wayland, else Wayland when WAYLAND_DISPLAY is set and answers, else X11. True at once
// when a display is open already.
[[nodiscard]] bool InitDisplay();
// Uses an in-memory screen of the given size instead of a display (tests, tools).
HeadlessBackend& InitHeadless(Size screen);
// Closes the display; windows must be gone.
void Shutdown();

// Makes SIGTERM and SIGINT end RunMessageLoop promptly: the windows are destroyed as usual and
// the loop returns 0. The handler only sets a flag and wakes the loop. If the loop has not taken
// the request a second later, whatever the window thread is doing, a watchdog ends the process
// by the same signal, with its default action.
void InstallQuitOnSignals();
// The signal (SIGTERM, SIGINT) that asked the program to end, 0 when none came.
int EndingSignal();
// Ends the process by EndingSignal() with the signal's default action, as a host expects of a
// saver it stopped; returns only when no signal came. Call once everything has stopped.
void EndBySignal();
// True from such a signal until the loop has acted on it. Sleeps on the real clock end early
// then, so a style's transition and its hold do not delay the end.
bool QuitRequested();
// Ends RunMessageLoop as SIGTERM does; from any thread (the host-window watch calls it).
void RequestQuit();

// GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN) of the classic interface.
Size ScreenSize();
Point GetCursorPos();

// A periodic callback on a thread of its own (under a virtual clock: on the thread that advances
// it). Returns 0 on failure. TimeKillEvent waits for a running callback to finish, so no tick
// reaches an object once the kill has returned; called from the callback itself, it returns at
// once and the timer ends when that callback returns.
uint32_t TimeSetEvent(uint32_t periodMs, std::function<void()> callback);
void TimeKillEvent(uint32_t id);

}  // namespace platform
