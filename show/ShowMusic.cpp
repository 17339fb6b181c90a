// The music player of the show window: one media graph playing the settings' music file over
// and over, driven by the first frame tick, the graph's posted events and StopAll.

#include <sys/stat.h>

#include "music/MediaEvent.h"
#include "platform/Platform.h"
#include "show/CShowWnd.h"

using namespace platform;

namespace {
bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}
}  // namespace

void CShowWnd::ReleaseGraph() { graph.reset(); }

bool CShowWnd::CreateGraph() {
  graph = music::MediaGraph::Create();
  if (!graph) return false;
  // Events go to the application's main window, which by the first frame tick is this window
  // (preview or full screen).
  Wnd* main = GetMainWindow();
  WindowId target = main ? main->GetSafeHwnd() : GetSafeHwnd();
  graph->SetNotify([target] { (void)platform::PostMessage(target, WM_MUSIC_EVENT, 0, 0); });
  return true;
}

bool CShowWnd::OpenMusic(const std::string& path) {
  if (!FileExists(path)) return false;
  ReleaseGraph();
  if (!CreateGraph()) return false;
  // The graph stays until the next release even when the file cannot be played.
  return graph->RenderFile(path);
}

bool CShowWnd::PlayMusic() {
  if (!graph) return false;
  return graph->Run();
}

void CShowWnd::RewindMusic(int32_t seconds) {
  if (!graph) return;
  graph->SetPositionSeconds(double(seconds));
}

bool CShowWnd::StopMusic() {
  if (!graph) return false;
  graph->Stop();
  graph->HideVideo();
  return true;
}

int CShowWnd::ReadMusicEvent() {
  int result = 3;
  if (!graph) return result;
  long code = 0, param1 = 0, param2 = 0;
  if (graph->GetEvent(code, param1, param2)) {
    if (code == music::EC_COMPLETE) {
      StopMusic();
      result = 0;
    } else if (code == music::EC_ERRORABORT) {
      StopMusic();
      result = 2;
    }
  }
  return result;
}

LResult CShowWnd::OnMusicEvent(WParam, LParam) {
  // One message takes one event: at the end the music is rewound and played again.
  if (ReadMusicEvent() == 0) {
    RewindMusic(0);
    (void)PlayMusic();
  }
  return 0;
}

void CShowWnd::StopAll() {
  if (frameTimer != 0) {
    KillTimer(FRAME_TIMER_ID);
    frameTimer = 0;
  }
  if (bannerTimer != 0) {
    TimeKillEvent(bannerTimer);
    bannerTimer = 0;
  }
  // The graph is not stopped first: releasing it ends playback.
  ReleaseGraph();
}
