#pragma once
// The full-screen saver on a screen of several monitors. One monitor: exactly CFullScreenWnd,
// its show drawn in its own window. Several: the saver's window still covers the whole screen,
// black, and keeps everything that makes it a screen saver (the grabs, the hidden pointer, the
// input threshold, the close gate, all once); inside it one pane per monitor, and in each pane
// the complete show of that monitor's size, run by a process of its own, while the saver plays
// the one music stream. When the monitors change, the panes and their shows are laid out anew.
//
// On Wayland no program draws in another's window, so there are no panes: the saver's window
// is never shown, and each output's show is a full-screen saver of its own on that output,
// closing on its own input. Whichever of them ends, the saver ends all; the saver closes too
// when the keyboard has left all of them for a moment (docs/wayland.md).

#include <memory>
#include <set>
#include <vector>

#include "platform/Monitors.h"
#include "platform/Wnd.h"
#include "saver/CFullScreenWnd.h"
#include "saver/ShowLauncher.h"

// Posted to the saver's window by the monitor watch.
constexpr uint32_t WM_MONITORS_CHANGED = platform::WM_APP + 0x120;
// Posted to the saver's window by the launcher when a show on an output ended.
constexpr uint32_t WM_SHOW_ENDED = platform::WM_APP + 0x121;
// Posted to the saver's window by the launcher when a show on an output reports that its
// surface got (lParam 1) or lost (0) the keyboard; wParam is the show's handle.
constexpr uint32_t WM_SHOW_KEYBOARD = platform::WM_APP + 0x122;
// How long the keyboard may be away from every show before the saver closes: the time it
// takes to move between two of the saver's own shows, or to come back when a show asked for it.
constexpr uint32_t kKeyboardGraceMs = 300;

class CMultiShowWnd : public CFullScreenWnd {
 public:
  // Null launcher: the real one, processes of our own program.
  explicit CMultiShowWnd(std::unique_ptr<saver::ShowLauncher> launcher = nullptr);
  ~CMultiShowWnd() override;

  bool Create(uint32_t exStyle, const std::string& title, uint32_t style,
              const platform::Rect& rect, platform::WindowId parent, int id) override;

  // True while the shows run in panes rather than in this window.
  bool HasPanes() const { return !panes_.empty(); }
  // The panes' windows and where they are, in layout order (the first plays the music).
  std::vector<platform::WindowId> PaneWindows() const;
  const std::vector<platform::Monitor>& Layout() const { return layout_; }

 protected:
  platform::LResult WindowProc(uint32_t msg, platform::WParam wParam,
                               platform::LParam lParam) override;
  void PostNcDestroy() override;
  // The monitors go dark: the shows end, their panes stay black, the music plays on.
  void PowerOff() override;

 private:
  class Pane;
  struct RunningShow {
    std::unique_ptr<Pane> pane;
    int handle = -1;
  };

  void OnMonitorsChanged();
  // Wayland: a show that ended by itself ends the saver, unless its output went.
  void CheckShowsEnded();
  // Wayland: the keyboard moves between the saver's shows; only its absence from all of them
  // for kKeyboardGraceMs is a loss of activation.
  void OnShowKeyboard(int handle, bool has);
  void OnKeyboardGraceOver();
  // The music starts when the first show's first frame tick comes: after the first frame, the
  // creation pause and one frame interval.
  void ScheduleMusic();
  // Panes for every monitor of layout_, each with its show started.
  void StartShows();
  // Asks every show to end, once; returns at once.
  void StopShows();
  // Destroys the panes (which takes the shows' windows with them).
  void DestroyPanes();
  // Waits for the shows' processes to end.
  void ReapShows();

  std::unique_ptr<saver::ShowLauncher> launcher_;
  std::unique_ptr<platform::MonitorWatch> watch_;
  std::vector<platform::Monitor> layout_;
  std::vector<RunningShow> panes_;
  std::vector<int> stopped_;     // shows asked to end, not yet reaped
  std::set<int> keyboardShows_;  // the running shows whose surface has the keyboard
  bool ownShow_ = false;         // the single-monitor case: the show runs in this window
  bool outputShows_ = false;     // Wayland: a show per output, each in a surface of its own
  bool poweredOff_ = false;
};
