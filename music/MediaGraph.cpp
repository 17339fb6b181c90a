// The media graph's control: the caller's calls, the render and its wait, rewinds and the
// restart thread, and taking the graph down. What playbin may plug is SourcePolicy.cpp's, the
// bus GraphBus.cpp's, the per-format mending FormatWorkarounds.cpp's.

#include "music/MediaGraph.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "music/GraphImpl.h"
#include "music/SourcePolicy.h"
#include "platform/Log.h"

namespace music {
namespace {

// A rewind waits this long at most for the file's first sound to preroll.
constexpr GstClockTime kPrerollWait = 2 * GST_SECOND;
// How long releasing a graph may hold its owner's thread.
constexpr std::chrono::seconds kTeardownWait{2};

// At the end of each play while looping: the same file follows at once, without a gap.
void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto* state = static_cast<GraphState*>(data);
  if (state->looping) g_object_set(playbin, "uri", state->uri.c_str(), nullptr);
}

}  // namespace

MediaGraph::Impl::~Impl() {
  // Closing the queue first guarantees that notify is not called from here on.
  state->queue.Close();
  if (restarter.joinable()) {
    {
      std::lock_guard lock(state->restartMutex);
      state->restartClosed = true;
    }
    state->restartChanged.notify_all();
    restarter.join();
  }
  if (!playbin) return;
  if (stuck) {
    // Its state change never returned, so taking it down would wait for good as well: it is
    // left as it is, and the process ends without it.
    platform::Log("music: %s: the graph is stuck; left behind", state->path.c_str());
    (void)playbin.release();
    (void)bus.release();
    return;
  }
  // The graph goes down on a thread of its own, so the show's thread (closing the saver) never
  // waits on GStreamer longer than kTeardownWait: a graph that does not stop by then is left
  // behind, holding everything it uses, and the process ends without it.
  struct Parts {
    ElementPtr playbin;
    BusPtr bus;
    std::shared_ptr<GraphState> state;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto parts = std::make_shared<Parts>();
  parts->playbin = std::move(playbin);
  parts->bus = std::move(bus);
  parts->state = state;
  std::thread([parts] {
    parts->state->looping = false;
    gst_element_set_state(parts->playbin.get(), GST_STATE_NULL);
    if (parts->bus) gst_bus_set_sync_handler(parts->bus.get(), nullptr, nullptr, nullptr);
    parts->playbin.reset();
    parts->bus.reset();
    std::lock_guard lock(parts->mutex);
    parts->done = true;
    parts->changed.notify_all();
  }).detach();
  std::unique_lock lock(parts->mutex);
  if (!parts->changed.wait_for(lock, kTeardownWait, [&] { return parts->done; }))
    platform::Log("music: %s: the graph did not stop in time; left behind", state->path.c_str());
}

// Takes the graph down to NULL. The end-of-play handler must not queue the file again
// meanwhile: it would wait on playbin's lock from a streaming thread that the state change
// waits for, and neither would ever go on.
void MediaGraph::Impl::SetNull() {
  const bool looping = state->looping.exchange(false);
  gst_element_set_state(playbin.get(), GST_STATE_NULL);
  state->looping = looping;
}

void MediaGraph::Impl::SetAudioSink(GstElement* sink) {
  {
    std::lock_guard lock(state->renderMutex);
    state->audioSink = sink;
  }
  WatchOutput(sink, state.get());
  g_object_set(playbin.get(), "audio-sink", sink, nullptr);
}

void MediaGraph::Impl::StartAnew() {
  GstElement* element = playbin.get();
  SetNull();
  state->freshStart = true;
  state->ended = false;
  g_object_set(element, "uri", state->uri.c_str(), nullptr);
  gst_element_set_state(element, wantPlaying ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

// Back to the start of the file: a flushing seek where the format honours it (its first sound
// then prerolls at once), else the file opened anew (some formats, AU, accept the seek after
// their end and end again at once).
void MediaGraph::Impl::Rewind() {
  GstElement* element = playbin.get();
  {
    std::lock_guard lock(state->watchMutex);
    state->watchRewound = true;
  }
  long before = state->outputBuffers;
  gst_element_set_state(element, GST_STATE_PAUSED);
  state->ended = false;
  auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  bool sought = gst_element_seek_simple(element, GST_FORMAT_TIME, flags, 0);
  if (sought) gst_element_get_state(element, nullptr, nullptr, kPrerollWait);
  if (!sought || state->outputBuffers == before) {
    StartAnew();
    return;
  }
  if (wantPlaying) gst_element_set_state(element, GST_STATE_PLAYING);
}

void MediaGraph::Impl::RunRestarts() {
  for (;;) {
    {
      std::unique_lock lock(state->restartMutex);
      state->restartChanged.wait(lock,
                                 [this] { return state->restartPending || state->restartClosed; });
      if (state->restartClosed) return;
      state->restartPending = false;
    }
    std::lock_guard lock(control);
    if (rendered && wantPlaying) Rewind();
  }
}

std::optional<GstStateChangeReturn> MediaGraph::Impl::SetStateWithin(
    GstState target, std::chrono::steady_clock::time_point deadline) {
  struct Call {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<GstStateChangeReturn> result;
  };
  auto call = std::make_shared<Call>();
  GstElement* element = GST_ELEMENT(gst_object_ref(playbin.get()));
  std::thread([call, element, target] {
    const GstStateChangeReturn ret = gst_element_set_state(element, target);
    gst_object_unref(element);
    std::lock_guard lock(call->mutex);
    call->result = ret;
    call->changed.notify_all();
  }).detach();
  std::unique_lock lock(call->mutex);
  call->changed.wait_until(lock, deadline, [&] { return call->result.has_value(); });
  return call->result;
}

MediaGraph::Impl::Outcome MediaGraph::Impl::Preroll() {
  {
    std::lock_guard lock(state->renderMutex);
    state->renderDone = state->renderFailed = state->failedInAudioSink = false;
  }
  state->plays = 0;
  state->soundSeen = false;
  state->freshStart = false;
  state->ended = false;
  // The file is opened inside this state change. Only regular files get here, so the opening
  // does not block; but GStreamer has been seen to hold this change for good (a streaming
  // thread inside playbin's end-of-play signal while the change waited for it), so it runs on
  // a thread of its own and the show's thread waits for it no longer than for the render.
  const auto deadline = std::chrono::steady_clock::now() + renderTimeout;
  std::optional<GstStateChangeReturn> changed = SetStateWithin(GST_STATE_PAUSED, deadline);
  if (!changed) {
    platform::Log("music: %s: GStreamer did not open the file in time; the music stays off",
                  state->path.c_str());
    stuck = true;
    return Outcome::Failed;
  }
  const GstStateChangeReturn ret = *changed;
  std::unique_lock lock(state->renderMutex);
  if (ret == GST_STATE_CHANGE_ASYNC) {
    bool settled = state->renderChanged.wait_until(
        lock, deadline, [this] { return state->renderDone || state->renderFailed; });
    if (!settled) {
      platform::Log("music: %s: no outcome within the time-out", state->path.c_str());
      state->renderFailed = true;
    }
  } else if (ret == GST_STATE_CHANGE_FAILURE) {
    state->renderFailed = true;
  }
  if (!state->renderFailed) return Outcome::Ready;
  return state->failedInAudioSink ? Outcome::FailedInAudioSink : Outcome::Failed;
}

void MediaGraph::Impl::SetRendering(bool on) {
  std::lock_guard lock(state->renderMutex);
  state->rendering = on;
}

MediaGraph::MediaGraph(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

MediaGraph::~MediaGraph() = default;

std::unique_ptr<MediaGraph> MediaGraph::Create() {
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    platform::Log("music: GStreamer cannot start: %s", error ? error->message : "unknown error");
    g_clear_error(&error);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    platform::Log("music: GStreamer has no playbin element");
    return nullptr;
  }
  impl->playbin.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
  impl->state->pipeline = playbin;
  impl->state->soundFont = ChooseSoundFont();
  gst_segment_init(&impl->state->watchSegment, GST_FORMAT_TIME);

  ApplySourcePolicy(playbin, impl->state.get());
  GstElement* audioSink = MakeAudioSink();
  if (!audioSink) {
    platform::Log("music: no audio sink can be made");
    return nullptr;
  }
  impl->SetAudioSink(audioSink);
  impl->bus.reset(gst_element_get_bus(playbin));
  InstallBusHandler(impl->bus.get(), impl->state);
  return std::unique_ptr<MediaGraph>(new MediaGraph(std::move(impl)));
}

void MediaGraph::SetNotify(std::function<void()> notify) {
  impl->state->queue.SetNotify(std::move(notify));
}

void MediaGraph::SetLooping(bool on) {
  std::lock_guard lock(impl->control);
  impl->state->looping = on;
  if (on && !impl->restarter.joinable())
    impl->restarter = std::thread([impl = impl.get()] { impl->RunRestarts(); });
  if (on && !impl->loopConnected) {
    g_signal_connect(impl->playbin.get(), "about-to-finish", G_CALLBACK(OnAboutToFinish),
                     impl->state.get());
    impl->loopConnected = true;
  }
}

bool MediaGraph::RenderFile(const std::string& path) {
  std::lock_guard lock(impl->control);
  impl->wantPlaying = false;
  impl->SetRendering(true);
  bool ok = impl->Render(path);
  impl->SetRendering(false);
  return ok;
}

bool MediaGraph::Impl::Render(const std::string& path) {
  GstElement* element = playbin.get();
  rendered = false;
  if (stuck) return false;
  SetNull();
  state->path = path;
  if (path.empty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    platform::Log("music: %s: no such file", path.c_str());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    platform::Log("music: %s: not a regular file; only regular files are played", path.c_str());
    return false;
  }
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    platform::Log("music: %s: no URI: %s", path.c_str(), error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  state->uri = uri;
  g_object_set(element, "uri", uri, nullptr);

  Outcome outcome = Preroll();
  if (stuck) {
    g_free(uri);
    return false;
  }
  if (outcome == Outcome::FailedInAudioSink && !silentAudio) {
    // No usable sound output: the show goes on silently, in real time.
    platform::Log("music: %s: the audio output failed; playing silently", path.c_str());
    gst_element_set_state(element, GST_STATE_NULL);
    if (GstElement* silent = MakeSilentAudioSink()) {
      SetAudioSink(silent);
      silentAudio = true;
      // A failed start uses up playbin's URI.
      g_object_set(element, "uri", uri, nullptr);
      outcome = Preroll();
    }
  }
  g_free(uri);
  if (stuck) return false;
  if (outcome != Outcome::Ready) {
    platform::Log("music: %s: GStreamer cannot play this file", path.c_str());
    // Frees the decoders at once; the graph itself stays until its owner releases it.
    gst_element_set_state(element, GST_STATE_NULL);
    return false;
  }
  if (!state->soundSeen) {
    // A film without sound would play in silence and never end: its pictures go nowhere.
    platform::Log("music: %s: the file has no sound", path.c_str());
    gst_element_set_state(element, GST_STATE_NULL);
    return false;
  }
  rendered = true;
  return true;
}

bool MediaGraph::Run() {
  std::lock_guard lock(impl->control);
  if (!impl->rendered) return false;
  impl->wantPlaying = true;
  return gst_element_set_state(impl->playbin.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void MediaGraph::Stop() {
  std::lock_guard lock(impl->control);
  if (!impl->rendered) return;
  impl->wantPlaying = false;
  gst_element_set_state(impl->playbin.get(), GST_STATE_PAUSED);
}

void MediaGraph::SetPositionSeconds(double seconds) {
  std::lock_guard lock(impl->control);
  if (!impl->rendered) return;
  if (!(seconds > 0)) seconds = 0;
  if (seconds == 0 && impl->state->ended) {
    impl->Rewind();
    return;
  }
  auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (!gst_element_seek_simple(impl->playbin.get(), GST_FORMAT_TIME, flags,
                               gint64(seconds * double(GST_SECOND))))
    platform::Log("music: %s: seek to %.3f s refused", impl->state->path.c_str(), seconds);
}

bool MediaGraph::GetEvent(long& code, long& param1, long& param2) {
  MediaEvent event;
  if (!impl->state->queue.Pop(event)) return false;
  code = event.code;
  param1 = event.param1;
  param2 = event.param2;
  return true;
}

void MediaGraph::HideVideo() {
  std::lock_guard lock(impl->control);
  if (impl->stuck) return;
  guint flags = 0;
  g_object_get(impl->playbin.get(), "flags", &flags, nullptr);
  // Setting flags makes playbin rebuild its output chain, so only when something would change.
  if (flags & kPictureFlags)
    g_object_set(impl->playbin.get(), "flags", flags & ~kPictureFlags, nullptr);
}

}  // namespace music
