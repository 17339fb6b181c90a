#include "music/MediaGraph.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "music/EventQueue.h"
#include "platform/Log.h"

namespace music {
namespace {

// playbin's flag bits; the enum lives inside the plugin, not in a public header.
constexpr guint kPlayFlagVideo = 1u << 0;
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagText = 1u << 2;
constexpr guint kPlayFlagVis = 1u << 3;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

// Long enough for the first plugin scan of a fresh registry and a large sound font.
constexpr auto kRenderTimeout = std::chrono::seconds(10);

struct GstObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, GstObjectUnref>;

bool FileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The General MIDI font: NOXEL_SOUNDFONT when set (even when it names nothing, so that a missing
// font can be provoked), else Debian's GM font; empty leaves the choice to the MIDI decoder.
std::string ChooseSoundFont() {
  if (const char* font = std::getenv("NOXEL_SOUNDFONT")) return font;
  for (const char* font :
       {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
    if (FileExists(font)) return font;
  }
  return {};
}

GstElement* MakeSilentAudioSink() {
  // sync keeps a silent show in real time, so the music still ends and loops at its pace.
  GstElement* sink = gst_element_factory_make("fakesink", "silent-audio-sink");
  if (sink) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

// NOXEL_AUDIO_SINK (a sink description for tests and headless use), else the desktop's default.
GstElement* MakeAudioSink() {
  const char* description = std::getenv("NOXEL_AUDIO_SINK");
  if (description && *description) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
    if (error) {
      platform::Log("music: NOXEL_AUDIO_SINK \"%s\": %s", description, error->message);
      g_error_free(error);
    }
    if (bin) return bin;
  }
  if (GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr)) return sink;
  return MakeSilentAudioSink();
}

long ClassicState(GstState state) {
  switch (state) {
    case GST_STATE_PLAYING:
      return 2;
    case GST_STATE_PAUSED:
      return 1;
    default:
      return 0;
  }
}

// What the bus handler shares with the graph. The handler holds its own reference, so a message
// still being handled while the graph goes away finds this alive.
struct BusState {
  EventQueue queue;
  GstElement* pipeline = nullptr;  // For identity only; the graph owns it.
  std::string soundFont;
  std::string path;  // Names the culprit in diagnostics.

  std::mutex renderMutex;
  std::condition_variable renderChanged;
  bool rendering = false;
  bool renderDone = false;
  bool renderFailed = false;
  bool failedInAudioSink = false;
  GstElement* audioSink = nullptr;  // For identity only; playbin owns it.

  void Handle(GstMessage* message);
  void HandleError(GstMessage* message);
};

void BusState::HandleError(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  platform::Log("music: %s: %s from %s (%s)", path.c_str(), error ? error->message : "error",
                GST_MESSAGE_SRC_NAME(message), debug ? debug : "");
  long code = error ? error->code : 0;
  g_clear_error(&error);
  g_free(debug);
  {
    std::lock_guard lock(renderMutex);
    if (rendering) {
      // During a render an error is its result, not an event.
      renderFailed = true;
      if (audioSink && gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(audioSink)))
        failedInAudioSink = true;
      renderChanged.notify_all();
      return;
    }
  }
  queue.Push({EC_ERRORABORT, code, 0});
}

void BusState::Handle(GstMessage* message) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
      HandleError(message);
      return;
    case GST_MESSAGE_WARNING: {
      GError* error = nullptr;
      gst_message_parse_warning(message, &error, nullptr);
      platform::Log("music: %s: warning from %s: %s", path.c_str(), GST_MESSAGE_SRC_NAME(message),
                    error ? error->message : "");
      g_clear_error(&error);
      return;
    }
    case GST_MESSAGE_ASYNC_DONE:
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
        std::lock_guard lock(renderMutex);
        if (rendering) {
          renderDone = true;
          renderChanged.notify_all();
        }
      }
      return;
    default:
      break;
  }
  {
    std::lock_guard lock(renderMutex);
    if (rendering) return;
  }
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    queue.Push({EC_COMPLETE, 0, 0});
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
             GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
    GstState oldState, newState;
    gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
    queue.Push({EC_STATE_CHANGE, ClassicState(newState), 0});
  }
}

// Every message is handled on the thread that posts it and then dropped: nobody pops this bus,
// and no GLib main loop runs in the show's thread.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  (*static_cast<std::shared_ptr<BusState>*>(data))->Handle(message);
  return GST_BUS_DROP;
}

void FreeBusHandlerData(gpointer data) { delete static_cast<std::shared_ptr<BusState>*>(data); }

// Called for every element added anywhere inside playbin, before it leaves the NULL state.
void OnElementSetup(GstElement*, GstElement* element, gpointer data) {
  const auto* state = static_cast<const BusState*>(data);
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory || state->soundFont.empty()) return;
  if (std::strcmp(GST_OBJECT_NAME(factory), "fluiddec") == 0)
    g_object_set(element, "soundfont", state->soundFont.c_str(), nullptr);
}

}  // namespace

struct MediaGraph::Impl {
  ElementPtr playbin;
  BusPtr bus;
  std::shared_ptr<BusState> state = std::make_shared<BusState>();
  bool rendered = false;
  bool silentAudio = false;

  ~Impl() {
    // Closing the queue first guarantees that notify is not called from here on.
    state->queue.Close();
    if (playbin) gst_element_set_state(playbin.get(), GST_STATE_NULL);
    if (bus) gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  }

  void SetAudioSink(GstElement* sink) {
    {
      std::lock_guard lock(state->renderMutex);
      state->audioSink = sink;
    }
    g_object_set(playbin.get(), "audio-sink", sink, nullptr);
  }

  enum class Outcome { Ready, Failed, FailedInAudioSink };
  Outcome Preroll();
  // Like a classic render, a render queues no events: its outcome is its result.
  void SetRendering(bool on);
  bool Render(const std::string& path);
};

MediaGraph::Impl::Outcome MediaGraph::Impl::Preroll() {
  {
    std::lock_guard lock(state->renderMutex);
    state->renderDone = state->renderFailed = state->failedInAudioSink = false;
  }
  GstStateChangeReturn ret = gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
  std::unique_lock lock(state->renderMutex);
  if (ret == GST_STATE_CHANGE_ASYNC) {
    bool settled = state->renderChanged.wait_for(
        lock, kRenderTimeout, [this] { return state->renderDone || state->renderFailed; });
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

  // Left to itself playbin picks a video sink that opens a window of its own, or without a display
  // probes a framebuffer sink that can crash; pictures are never shown, so they go nowhere.
  GstElement* videoSink = gst_element_factory_make("fakesink", "hidden-video-sink");
  if (videoSink) g_object_set(playbin, "video-sink", videoSink, nullptr);
  g_object_set(playbin, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
  GstElement* audioSink = MakeAudioSink();
  if (!audioSink) {
    platform::Log("music: no audio sink can be made");
    return nullptr;
  }
  impl->SetAudioSink(audioSink);

  g_signal_connect(playbin, "element-setup", G_CALLBACK(OnElementSetup), impl->state.get());
  impl->bus.reset(gst_element_get_bus(playbin));
  gst_bus_set_sync_handler(impl->bus.get(), OnBusMessage,
                           new std::shared_ptr<BusState>(impl->state), FreeBusHandlerData);
  return std::unique_ptr<MediaGraph>(new MediaGraph(std::move(impl)));
}

void MediaGraph::SetNotify(std::function<void()> notify) {
  impl->state->queue.SetNotify(std::move(notify));
}

bool MediaGraph::RenderFile(const std::string& path) {
  impl->SetRendering(true);
  bool ok = impl->Render(path);
  impl->SetRendering(false);
  return ok;
}

bool MediaGraph::Impl::Render(const std::string& path) {
  GstElement* element = playbin.get();
  gst_element_set_state(element, GST_STATE_NULL);
  rendered = false;
  state->path = path;
  if (path.empty()) return false;
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    platform::Log("music: %s: no URI: %s", path.c_str(), error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  g_object_set(element, "uri", uri, nullptr);

  Outcome outcome = Preroll();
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
  if (outcome != Outcome::Ready) {
    // Frees the decoders at once; the graph itself stays until its owner releases it.
    gst_element_set_state(element, GST_STATE_NULL);
    return false;
  }
  rendered = true;
  return true;
}

bool MediaGraph::Run() {
  if (!impl->rendered) return false;
  return gst_element_set_state(impl->playbin.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void MediaGraph::Stop() {
  if (!impl->rendered) return;
  gst_element_set_state(impl->playbin.get(), GST_STATE_PAUSED);
}

void MediaGraph::SetPositionSeconds(double seconds) {
  if (!impl->rendered) return;
  if (!(seconds > 0)) seconds = 0;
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
  guint flags = 0;
  g_object_get(impl->playbin.get(), "flags", &flags, nullptr);
  constexpr guint pictures = kPlayFlagVideo | kPlayFlagText | kPlayFlagVis;
  // Setting flags makes playbin rebuild its output chain, so only when something would change.
  if (flags & pictures) g_object_set(impl->playbin.get(), "flags", flags & ~pictures, nullptr);
}

void MediaGraph::PostErrorForTest(const std::string& text) {
  GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, text.c_str());
  GstElement* playbin = impl->playbin.get();
  gst_element_post_message(playbin, gst_message_new_error(GST_OBJECT(playbin), error, "test"));
  g_error_free(error);
}

std::vector<std::string> MediaGraph::SinkFactoriesForTest() const {
  std::vector<std::string> names;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(impl->playbin.get()));
  GValue item = G_VALUE_INIT;
  for (;;) {
    GstIteratorResult result = gst_iterator_next(it, &item);
    if (result == GST_ITERATOR_RESYNC) {
      names.clear();
      gst_iterator_resync(it);
      continue;
    }
    if (result != GST_ITERATOR_OK) break;
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    if (!GST_IS_BIN(element) && GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)) {
      GstElementFactory* factory = gst_element_get_factory(element);
      names.push_back(factory ? GST_OBJECT_NAME(factory) : "");
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return names;
}

std::string MediaGraph::VideoSinkFactoryForTest() const {
  GstElement* sink = nullptr;
  g_object_get(impl->playbin.get(), "video-sink", &sink, nullptr);
  if (!sink) return {};
  GstElementFactory* factory = gst_element_get_factory(sink);
  std::string name = factory ? GST_OBJECT_NAME(factory) : "";
  gst_object_unref(sink);
  return name;
}

}  // namespace music
