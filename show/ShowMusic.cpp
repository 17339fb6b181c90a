// The music player of the show window: one media graph playing the settings' music file over
// and over, driven by the first frame tick, the graph's posted events and StopAll. The graph
// loops by itself, so the music never waits for this thread (a style's hold, a slow paint).

#include <sys/stat.h>

#include "imaging/DecodeAhead.h"
#include "music/MediaEvent.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "show/CShowWnd.h"

using namespace platform;

namespace {
// Only a regular file is played: a FIFO or a device could block whoever opens it.
bool IsPlayableFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Log("music: %s: no such file", path.c_str());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Log("music: %s: not a regular file; only regular files are played", path.c_str());
    return false;
  }
  return true;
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
  graph->SetLooping(true);
  return true;
}

bool CShowWnd::OpenMusic(const std::string& path) {
  if (!IsPlayableFile(path)) return false;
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

MusicEventResult CShowWnd::ReadMusicEvent() {
  MusicEventResult result = MusicEventResult::Nothing;
  if (!graph) return result;
  long code = 0, param1 = 0, param2 = 0;
  if (graph->GetEvent(code, param1, param2)) {
    if (code == music::EC_COMPLETE && param1 == music::kPlayingAgain) {
      result = MusicEventResult::Looped;
    } else if (code == music::EC_COMPLETE) {
      (void)StopMusic();
      result = MusicEventResult::Completed;
    } else if (code == music::EC_ERRORABORT) {
      (void)StopMusic();
      result = MusicEventResult::Aborted;
    }
  }
  return result;
}

LResult CShowWnd::OnMusicEvent(WParam, LParam) {
  // One message takes one event. A graph that stopped at the end is rewound and played again;
  // one that looped by itself needs nothing.
  if (ReadMusicEvent() == MusicEventResult::Completed) {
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
  // The show ends: the picture decoded ahead for it is no longer wanted.
  imaging::AbandonDecodeAhead(&pictures);
  // The graph is not stopped first: releasing it ends playback.
  ReleaseGraph();
}
