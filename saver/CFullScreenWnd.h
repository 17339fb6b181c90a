#pragma once
// The running screen saver: the show window covering the whole screen above everything, the
// pointer hidden, closing on the first key, button, pointer movement past a threshold or loss
// of focus, with the password check in between.

#include <cstdint>
#include <memory>

#include "platform/Types.h"
#include "saver/ShowReports.h"
#include "show/CShowWnd.h"

class CFullScreenWnd : public CShowWnd {
 public:
  CFullScreenWnd();
  ~CFullScreenWnd() override;

  // Creates the full-screen window; non-zero on success. On failure a close is requested, so
  // the window (if it exists) goes by the close gate.
  int CreateFullScreen();
  // Stops the show and posts a close message to the own window.
  void RequestClose();
  bool MouseMovedBeyondThreshold();
  // True when the window may close.
  bool VerifyPassword(platform::WindowId window);
  void ReadScreenSaverSettings();

  uint32_t busy = 0;
  uint32_t closeRequested = 0;
  platform::Point startPoint;
  uint32_t startTick = 0;
  uint32_t passwordDelay = 0;  // seconds
  int32_t mouseThreshold = 3;  // pixels, along either axis

 protected:
  platform::LResult WindowProc(uint32_t msg, platform::WParam wParam,
                               platform::LParam lParam) override;
  // The input that will request a close ends the show's holds and pauses at once.
  bool EndsWaits(uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;
  // The display's power-off time has come: the monitor goes dark and drawing stops.
  virtual void PowerOff();

 private:
  platform::LResult OnCreate();
  void OnClose();
  void OnDestroyFullScreen();
  void UpdateCursor();
  // A show of one output with a saver to report to: the keyboard's coming and going is the
  // saver's to judge; on losing it the show asks for it back.
  void OnKeyboardReport(bool has);

  // Wayland, a show the saver started for one output: where it reports its keyboard.
  std::unique_ptr<saver::ShowReports> reports_;
  // EndsWaits' last look at the pointer.
  bool pointerChecked_ = false;
  bool pointerMoved_ = false;
  uint32_t pointerCheckTick_ = 0;
};

// The name the application goes by; the full-screen window's title.
extern const char* const kApplicationName;
