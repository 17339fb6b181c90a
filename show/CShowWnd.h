#pragma once
// The window the show is drawn in: the preview window on its own, the full-screen saver as the
// base of CFullScreenWnd. It holds the settings and the picture list, fixes the geometry from
// the size of the window it draws in (the screen for the full-screen saver, the host's window
// for a preview or a host's saver), runs the frame timer and the banner timer, and on every
// paint draws the credit line and hands the frame to the chosen style.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "music/MediaGraph.h"
#include "platform/Image.h"
#include "platform/Wnd.h"
#include "settings/PictureDeck.h"
#include "settings/PictureList.h"
#include "settings/ShowSettings.h"
#include "styles/ShowFrame.h"

constexpr uint32_t FRAME_TIMER_ID = 1111;
constexpr uint32_t WM_MUSIC_EVENT = 2038;
constexpr uint32_t kBannerPeriodMs = 100;

// Process-wide: advanced on every paint.
extern int frameCounter;
// Process-wide: set until the first frame tick has made its one attempt to start the music.
// Written by the window thread, read by the banner's timer thread.
extern std::atomic<bool> firstTickPending;

// What ReadMusicEvent found.
enum class MusicEventResult {
  Completed = 0,  // the music played to its end, and the graph has been stopped
  Looped = 1,     // the music played to its end, and the graph already plays it again
  Aborted = 2,    // the graph aborted playback on an error, and the graph has been stopped
  Nothing = 3,    // nothing to act on: no graph, no event queued, or some other event
};

class CShowWnd : public platform::Wnd {
 public:
  explicit CShowWnd(bool autoDelete);
  ~CShowWnd() override;

  // Creates the window, loads the settings and, when there are pictures, paints the first
  // frame, pauses a second and starts both timers. False when the window could not be created
  // or there is nothing to show (the window then stays, idle; inside a host's window it says
  // where it looked). A child window takes its geometry from its own size.
  virtual bool Create(uint32_t exStyle, const std::string& title, uint32_t style,
                      const platform::Rect& rect, platform::WindowId parent, int id);

  // The styles: one step per call, with the paint's device context.
  void PaintKaleidoscope(platform::DC& dc);
  void PaintTiles(platform::DC& dc);
  void PaintSlideShow(platform::DC& dc, int index);
  void PaintRandomSlides(platform::DC& dc);
  void PaintBouncingSlides(platform::DC& dc);
  void PaintTunnel(platform::DC& dc);

  // The music player.
  void ReleaseGraph();
  bool CreateGraph();
  bool OpenMusic(const std::string& path);
  bool PlayMusic();
  void RewindMusic(int32_t seconds);
  bool StopMusic();
  MusicEventResult ReadMusicEvent();
  platform::LResult OnMusicEvent(platform::WParam wParam, platform::LParam lParam);
  // Stops the frame timer, the banner timer, the music and the worker's decode ahead; a second
  // call does nothing.
  void StopAll();

  // The banner: the multimedia timer's callback, and one step of the scrolling text.
  static void BannerTick(CShowWnd* wnd);
  void DrawBanner();

  styles::ShowFrame Frame();

  // Fields, as the show's parts know them.
  int bannerX = 0;
  int bannerY = 0;
  int AreaWidth = 0;
  int AreaHeight = 0;
  platform::Rect invalidRect;
  settings::ShowSettings
      showSettings;  // text, musicFile, collectionPath, speedFactor, style, frameBase
  uint32_t frameTimer = 0;
  uint32_t bannerTimer = 0;
  int tileWidth = 0;
  int tileHeight = 0;
  int tileColumns = 4;
  int tileRows = 3;
  std::unique_ptr<platform::Image> sprite;
  settings::PictureList pictures;
  // The order the styles take the pictures in; after pictures, so that it goes first.
  settings::PictureDeck deck;
  std::unique_ptr<music::MediaGraph> graph;
  bool autoDelete = false;

  // The width the geometry derives from: the screen's, or a child window's own.
  int ScreenWidth() const { return screenWidth_; }
  // The text scale in percent (100..400) and the strips it gives.
  const styles::ShowLayout& Layout() const { return layout_; }
  // Lays the window out for percent (the largest scale below it, in steps of 25 %, at which the
  // strips take at most a quarter of each side): the fonts, the strips and the picture area.
  void SetTextScale(int percent);

  // Once Create found no pictures: one line saying where it looked and how to choose them.
  const std::string& NoPicturesText() const { return noPicturesText_; }

 protected:
  platform::LResult WindowProc(uint32_t msg, platform::WParam wParam,
                               platform::LParam lParam) override;
  void PostNcDestroy() override;

  void OnPaint();
  void OnTimer(uint32_t id);
  platform::LResult OnEraseBkgnd(platform::DC* dc);
  void OnDestroy();
  // The host's window is now size: the window follows it and the show is laid out anew.
  void OnHostSize(platform::Size size);
  // The rectangle the first frame's tick invalidates: the picture grid and the bottom strip.
  platform::Rect FirstInvalidRect() const;

 private:
  void SetGeometry(platform::Size size);
  void DrawNoPicturesLine(platform::DC& dc);

  int screenWidth_ = 0;
  int screenHeight_ = 0;
  styles::ShowLayout layout_;
  int askedTextScale_ = 100;  // as the settings or the display asked, before it is fitted
  std::string noPicturesText_;
  bool showNoPicturesLine_ = false;
};

// The process-wide fonts at a text scale in percent, created by the first show window that asks
// and kept to the end; null only where no font at all can be had (text then draws nothing).
const platform::Font* CreditFont(int percent = 100);
const platform::Font* BannerFont(int percent = 100);
const platform::Font* CaptionFont(int percent = 100);

// percent held to 100..400 and lowered in steps of 25 % until the strips take at most a quarter
// of a width x height window's sides; never below 100.
int FittingTextScale(int percent, int width, int height);

// The credit line down the left edge.
extern const char* const kCreditText;
