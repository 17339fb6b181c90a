#pragma once
// Black-box helpers: a private Xvfb per test, the built programs as child processes, and a few
// XCB look-ups. Every wait is bounded; nothing sleeps a fixed time where an event can be awaited.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace e2e {

class Xvfb {
 public:
  explicit Xvfb(int width = 1024, int height = 768);
  // With the screen arguments given ("-screen", "0", "800x600x24", ...); with a host display,
  // program may be a nested server such as Xephyr, whose screens show as windows on the host.
  explicit Xvfb(const std::vector<std::string>& screenArgs, const std::string& program = "Xvfb",
                const std::string& hostDisplay = "");
  ~Xvfb();
  bool Ok() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  // The server goes away, as when the X session ends under a running program.
  void Kill();

 private:
  void Start(const std::vector<std::string>& screenArgs, const std::string& program,
             const std::string& hostDisplay);
  pid_t pid_ = -1;
  std::string display_;
};

class Child {
 public:
  // Starts program with args and the extra environment (on top of the test's own).
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env);
  ~Child();
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status once it has ended within timeoutMs; -1 for a signal, nullopt when running.
  std::optional<int> Wait(int timeoutMs);
  // True once it has ended within timeoutMs killed by sig (a saver stopped by its host's
  // SIGTERM dies by it).
  bool EndsKilledBy(int sig, int timeoutMs);
  bool Running();
  void Signal(int sig);
  std::string Stderr() const;
  std::string Stdout() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int signal_ = 0;  // the signal that ended it, once ended
  std::string stderrPath_;
  std::string stdoutPath_;
};

class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  bool Ok() const { return c_ && !xcb_connection_has_error(c_); }
  xcb_connection_t* Raw() const { return c_; }
  xcb_window_t Root() const { return screen_->root; }
  int Width() const { return screen_->width_in_pixels; }
  int Height() const { return screen_->height_in_pixels; }

  // Mapped children of root, with whether they are override-redirect and their geometry.
  struct TopWindow {
    xcb_window_t id;
    bool overrideRedirect;
    int x, y, width, height;
  };
  std::vector<TopWindow> MappedTopWindows();
  xcb_window_t CreateHostWindow(int x, int y, int w, int h);
  void DestroyWindow(xcb_window_t w);
  // Gives w a new size, as a host resizing its preview does.
  void ResizeWindow(xcb_window_t w, int width, int height);
  std::vector<xcb_window_t> Children(xcb_window_t w);
  // RGB pixels (0xRRGGBB) of a window's area.
  std::vector<uint32_t> Grab(xcb_window_t w, int x, int y, int width, int height);
  // Sends an ICCCM WM_DELETE_WINDOW client message to w, as a window manager or xdotool would.
  void SendDeleteRequest(xcb_window_t w);
  void WarpPointer(int x, int y);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

// A test on a private display of its own, with a connection to it and the pointer parked at
// (500, 400), where a saver started later takes it as its start point.
template <class Base = ::testing::Test>
class DisplayTest : public Base {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Ok()) << "Xvfb did not start";
    conn = std::make_unique<XConnection>(x.Display());
    ASSERT_TRUE(conn->Ok());
    conn->WarpPointer(500, 400);
  }

  Xvfb x;
  std::unique_ptr<XConnection> conn;
};

// Polls pred every 50 ms for up to timeoutMs.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs);

// Waits for the full-screen saver's window: override-redirect and the screen's size.
bool WaitForFullScreenWindow(XConnection& conn, int timeoutMs);

// Runs a command (xdotool) with DISPLAY set; true on exit status 0.
bool Run(const std::string& display, const std::vector<std::string>& argv);

// What a screenshot of one monitor must show: a picture in the show area, the credit line in
// the left strip and the banner text in the bottom strip.
struct ScreenCheck {
  int colourful = 0;    // show area pixels with a clear hue
  int creditWhite = 0;  // white-ish pixels in the 45-pixel left strip
  int bannerWhite = 0;  // white-ish pixels in the 60-pixel bottom strip
  int creditArea = 0;

  bool Ok() const {
    return colourful > 2000 && creditWhite > 50 && creditWhite < creditArea / 4 && bannerWhite > 50;
  }
};
std::ostream& operator<<(std::ostream& os, const ScreenCheck& c);

// px: w x h pixels as 0xRRGGBB, the monitor's whole area.
ScreenCheck CheckScreen(const std::vector<uint32_t>& px, int w, int h);

// A binary PPM of the screen next to the test binary, to look at when a check fails.
std::string SaveScreenshot(const std::vector<uint32_t>& px, int w, int h, const std::string& name);

// True in CI (CI=true), where a missing host or tool fails a test instead of skipping it.
bool InCi();

// The test's own environment ("NAME=value") without the names in drop, with env's values put in.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& env,
                                         const std::set<std::string>& drop = {});
// Starts argv[0] (looked up in PATH) with exactly the environment env ("NAME=value"), its
// standard input, output and error on in, out and err where those are not -1; -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in,
            int out, int err);

// Whether process pid exists and has not ended (a zombie has).
bool Alive(pid_t pid);
// The live processes running the program exe, those for which keep (given the process's /proc
// folder) holds where one is given.
std::set<pid_t> ProcessesOf(const std::string& exe,
                            const std::function<bool(const std::string& procDir)>& keep = {});

// nobody/nogroup on Debian: the user the host and compositor tests run programs as, since
// XScreenSaver and sway refuse to run as root.
constexpr uid_t kNobody = 65534;

// A home folder for a user of the saver: the demo pictures and a settings file that points at
// them (Slide Show at the fastest speed, music off, banner as given).
class HostHome {
 public:
  explicit HostHome(const std::string& banner);
  std::string Str() const { return dir_.Str(); }
  void Write(const std::string& name, const std::string& content) const;
  // Hands the folder and everything in it to user uid (the test runs as root in CI).
  void GiveTo(uid_t uid) const;

 private:
  testsupport::TempDir dir_;
};

std::string SaverPath();
std::string SourceDir();

}  // namespace e2e
