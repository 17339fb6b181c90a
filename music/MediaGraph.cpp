#include "music/MediaGraph.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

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
// A rewind waits this long at most for the file's first sound to preroll.
constexpr GstClockTime kPrerollWait = 2 * GST_SECOND;
// How long releasing a graph may hold its owner's thread.
constexpr std::chrono::seconds kTeardownWait{2};

struct GstObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, GstObjectUnref>;

bool FileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Only regular files are played: opening a FIFO or a device would block the opening thread for
// as long as nobody writes to it.
bool IsRegularFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// decodebin's autoplug-select answers; the enum lives inside the plugin, not in a public header.
constexpr gint kAutoplugTry = 0;
constexpr gint kAutoplugExpose = 1;
constexpr gint kAutoplugSkip = 2;

// The music is local: no element may fetch anything. Sources other than the file source, and the
// adaptive demuxers (HLS, DASH, ...), which download what their playlists name by themselves,
// are refused wherever they would be plugged.
bool FetchesFromTheNetwork(GstElementFactory* factory) {
  if (!factory) return false;
  const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  std::string k = klass ? klass : "";
  if (k.find("Adaptive") != std::string::npos) return true;
  return k.find("Source") != std::string::npos && std::strcmp(GST_OBJECT_NAME(factory), "filesrc");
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
  // Both set by the show's thread only while no stream runs; read on GStreamer's threads.
  std::string path;                   // Names the culprit in diagnostics.
  std::string uri;                    // Queued again at every end while looping.
  std::function<void()> holdOpening;  // a test's
  std::atomic<bool> looping{false};
  // Plays since the last render; each new stream after the first is a loop, except the one
  // that a start from scratch brings.
  std::atomic<int> plays{0};
  std::atomic<bool> freshStart{false};
  // Set at an end of stream; a rewind then starts the file anew.
  std::atomic<bool> ended{false};

  // Whether the file brought a stream of sound since the last render.
  std::atomic<bool> soundSeen{false};

  // Buffers that reached the output; a rewind checks that it brought more.
  std::atomic<long> outputBuffers{0};

  // A looping play that ends without a successor queued (an end of stream) is rewound by the
  // graph's restart thread.
  std::mutex restartMutex;
  std::condition_variable restartChanged;
  bool restartPending = false;
  bool restartClosed = false;
  void RequestRestart() {
    {
      std::lock_guard lock(restartMutex);
      restartPending = true;
    }
    restartChanged.notify_all();
  }

  std::mutex watchMutex;
  std::function<void(const MediaGraph::OutputSpan&)> watch;
  GstSegment watchSegment{};
  bool watchNewPlay = false;
  bool watchRewound = false;  // a rewind began: its first buffer starts a play

  std::mutex renderMutex;
  std::condition_variable renderChanged;
  bool rendering = false;
  bool renderDone = false;
  bool renderFailed = false;
  bool failedInAudioSink = false;
  GstElement* audioSink = nullptr;  // For identity only; playbin owns it.

  void Handle(GstMessage* message);
  void HandleError(GstMessage* message);
  void Refuse(GstElement* element, const char* what);
};

void BusState::Refuse(GstElement* element, const char* what) {
  platform::Log("music: %s: refused %s (%s): the music must be a local file", path.c_str(),
                GST_OBJECT_NAME(element), what);
  GError* error = g_error_new(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED,
                              "%s would read from outside the local file", what);
  gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(element), error, what));
  g_error_free(error);
}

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
    case GST_MESSAGE_STREAM_START:
      // The pipeline announces a stream once its output has it: every new one after the first
      // is the file starting again, the previous play having reached its end.
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
        int play = ++plays;
        if (!freshStart.exchange(false) && play > 1) queue.Push({EC_COMPLETE, kPlayingAgain, 0});
      }
      return;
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
    ended = true;
    if (looping) {
      // The next play was not queued in time: the graph starts the file anew itself.
      queue.Push({EC_COMPLETE, kPlayingAgain, 0});
      RequestRestart();
      return;
    }
    queue.Push({EC_COMPLETE, kStoppedAtEnd, 0});
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
             GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
    GstState oldState, newState;
    gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
    queue.Push({EC_STATE_CHANGE, ClassicState(newState), 0});
  }
}

// Every message is handled on the thread that posts it and then dropped: nobody pops this bus,
// and no GLib main loop runs in the show's thread. A handler that drops a message owns it: left
// unfreed, every message (about 17 KB of them at each restart) would stay for good.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  (*static_cast<std::shared_ptr<BusState>*>(data))->Handle(message);
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void FreeBusHandlerData(gpointer data) { delete static_cast<std::shared_ptr<BusState>*>(data); }

// A parser or decoder of pictures (the video of a film, a cover image), never a demuxer.
bool HandlesPictures(GstElementFactory* factory) {
  const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  std::string k = klass ? klass : "";
  return (k.find("Video") != std::string::npos || k.find("Image") != std::string::npos) &&
         k.find("Demux") == std::string::npos;
}

gint OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer data) {
  if (!FetchesFromTheNetwork(factory)) {
    // Pictures are never shown: their stream leaves decodebin as it is, undecoded (see
    // OnDecodedPad). Skipping the decoder instead would leave that stream a dead end, and a
    // decodebin with a dead end never announces its end, so the loop's next play would never
    // be queued.
    return factory && HandlesPictures(factory) ? kAutoplugExpose : kAutoplugTry;
  }
  platform::Log("music: %s: not plugging %s: the music must be a local file",
                static_cast<BusState*>(data)->path.c_str(), GST_OBJECT_NAME(factory));
  return kAutoplugSkip;
}

// aiffparse, asked how it may read, hears "pushed to only". In pull mode it starts its own
// streaming thread the moment decodebin brings it to PAUSED, while decodebin links its output
// (an always pad with raw caps) only after that state change: now and then its first buffer
// found nothing linked, and the render or the next play of a loop failed (not-linked). Pushed
// to, it gets its data from the type finder's thread, which is the one that links it first.
GstPadProbeReturn AnswerPushOnly(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (!(info->type & GST_PAD_PROBE_TYPE_PUSH) || GST_QUERY_TYPE(query) != GST_QUERY_SCHEDULING)
    return GST_PAD_PROBE_OK;
  gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
  gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
  return GST_PAD_PROBE_HANDLED;
}

// aiffparse answers a duration query in samples with its length in bytes, which GStreamer
// reports as a critical fault at every play; the query is refused before it gets there.
GstPadProbeReturn RefuseDurationInSamples(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (!(info->type & GST_PAD_PROBE_TYPE_PUSH) || GST_QUERY_TYPE(query) != GST_QUERY_DURATION)
    return GST_PAD_PROBE_OK;
  GstFormat format = GST_FORMAT_UNDEFINED;
  gst_query_parse_duration(query, &format, nullptr);
  if (format == GST_FORMAT_TIME || format == GST_FORMAT_BYTES) return GST_PAD_PROBE_OK;
  return GST_PAD_PROBE_DROP;
}

void MendAiffParse(GstElement* element) {
  if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, AnswerPushOnly, nullptr, nullptr);
    gst_object_unref(pad);
  }
  if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, RefuseDurationInSamples, nullptr,
                      nullptr);
    gst_object_unref(pad);
  }
}

// midiparse answers a duration query in any format with its length in time, which GStreamer
// reports as a critical fault; playbin asks in bytes and in samples at every end of a looping
// play. Only time is answered, as before; the other formats are refused before they get there.
GstPadProbeReturn RefuseDurationOtherThanTime(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (!(info->type & GST_PAD_PROBE_TYPE_PUSH) || GST_QUERY_TYPE(query) != GST_QUERY_DURATION)
    return GST_PAD_PROBE_OK;
  GstFormat format = GST_FORMAT_UNDEFINED;
  gst_query_parse_duration(query, &format, nullptr);
  return format == GST_FORMAT_TIME ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void MendMidiParse(GstElement* element) {
  if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, RefuseDurationOtherThanTime, nullptr,
                      nullptr);
    gst_object_unref(pad);
  }
}

GstPadProbeReturn DropData(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

// Every stream of the file other than its sound (the pictures of a film, subtitles) reaches
// playbin's output with nothing linked behind it, because only sound is rendered. Each of its
// buffers then comes back "not linked", which now and then ended the whole file with an error
// and, while looping, kept playbin from following the play with the next one (the graph had to
// rewind it). Its data is dropped here; its events still flow, so its end is seen.
void OnDecodedPad(GstElement*, GstPad* pad, gpointer data) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  if (!caps) return;
  const bool sound =
      !gst_caps_is_empty(caps) &&
      g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
  gst_caps_unref(caps);
  if (sound) {
    static_cast<BusState*>(data)->soundSeen = true;
    return;
  }
  auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
  gst_pad_add_probe(pad, types, DropData, nullptr, nullptr);
}

// Called for every element added anywhere inside playbin, before it leaves the NULL state.
void OnElementSetup(GstElement*, GstElement* element, gpointer data) {
  auto* state = static_cast<BusState*>(data);
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory) return;
  const char* name = GST_OBJECT_NAME(factory);
  if (std::strcmp(name, "decodebin") == 0) {
    g_signal_connect(element, "autoplug-select", G_CALLBACK(OnAutoplugSelect), state);
  } else if (std::strcmp(name, "uridecodebin") == 0) {
    // playbin keeps its decoding bins and sets them up again for later plays.
    if (!g_object_get_data(G_OBJECT(element), "noxel-mended")) {
      g_object_set_data(G_OBJECT(element), "noxel-mended", element);
      g_signal_connect(element, "pad-added", G_CALLBACK(OnDecodedPad), state);
    }
  } else if (FetchesFromTheNetwork(factory)) {
    state->Refuse(element, name);
  } else if (!state->soundFont.empty() && std::strcmp(name, "fluiddec") == 0) {
    g_object_set(element, "soundfont", state->soundFont.c_str(), nullptr);
  } else if (std::strcmp(name, "aiffparse") == 0) {
    MendAiffParse(element);
  } else if (std::strcmp(name, "midiparse") == 0) {
    MendMidiParse(element);
  }
}

// playbin's own source, made for each play: only the file source, and only on a regular file.
void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
  auto* state = static_cast<BusState*>(data);
  if (state->holdOpening) state->holdOpening();
  GstElementFactory* factory = gst_element_get_factory(source);
  if (!factory || std::strcmp(GST_OBJECT_NAME(factory), "filesrc") != 0) {
    state->Refuse(source, factory ? GST_OBJECT_NAME(factory) : "an unknown source");
    return;
  }
  gchar* location = nullptr;
  g_object_get(source, "location", &location, nullptr);
  if (!location || !IsRegularFile(location)) state->Refuse(source, "a file that is not regular");
  g_free(location);
}

// At the end of each play while looping: the same file follows at once, without a gap.
void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto* state = static_cast<BusState*>(data);
  if (state->looping) g_object_set(playbin, "uri", state->uri.c_str(), nullptr);
}

GstPadProbeReturn OnOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* state = static_cast<BusState*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) ++state->outputBuffers;
  std::lock_guard lock(state->watchMutex);
  if (!state->watch) return GST_PAD_PROBE_OK;
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) state->watchNewPlay = true;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      gst_segment_copy_into(segment, &state->watchSegment);
    }
  } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClockTime pts = GST_BUFFER_PTS(buffer), duration = GST_BUFFER_DURATION(buffer);
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
      GstClockTime start = gst_segment_to_running_time(&state->watchSegment, GST_FORMAT_TIME, pts);
      GstClockTime end = start;
      if (GST_CLOCK_TIME_IS_VALID(duration)) end += duration;
      state->watch({double(start) / GST_SECOND, double(end) / GST_SECOND,
                    state->watchNewPlay || state->watchRewound, state->watchRewound});
      state->watchNewPlay = false;
      state->watchRewound = false;
    }
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

struct MediaGraph::Impl {
  ElementPtr playbin;
  BusPtr bus;
  std::shared_ptr<BusState> state = std::make_shared<BusState>();
  bool rendered = false;
  bool silentAudio = false;
  bool loopConnected = false;
  // A state change that never returned: the graph is left alone from then on.
  bool stuck = false;
  std::chrono::milliseconds renderTimeout = kRenderTimeout;
  // Whether the caller wants the music running (Run) or not (Stop, a render).
  bool wantPlaying = false;
  // Serialises the caller's calls with the restart thread.
  std::mutex control;
  std::thread restarter;

  ~Impl() {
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
      std::shared_ptr<BusState> state;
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
  void SetNull() {
    const bool looping = state->looping.exchange(false);
    gst_element_set_state(playbin.get(), GST_STATE_NULL);
    state->looping = looping;
  }

  void SetAudioSink(GstElement* sink) {
    {
      std::lock_guard lock(state->renderMutex);
      state->audioSink = sink;
    }
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
      auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
      gst_pad_add_probe(pad, types, OnOutput, state.get(), nullptr);
      gst_object_unref(pad);
    }
    g_object_set(playbin.get(), "audio-sink", sink, nullptr);
  }

  // Opens the file again and prerolls it on GStreamer's threads; it plays if the caller wants.
  void StartAnew() {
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
  void Rewind() {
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
  void RunRestarts() {
    for (;;) {
      {
        std::unique_lock lock(state->restartMutex);
        state->restartChanged.wait(
            lock, [this] { return state->restartPending || state->restartClosed; });
        if (state->restartClosed) return;
        state->restartPending = false;
      }
      std::lock_guard lock(control);
      if (rendered && wantPlaying) Rewind();
    }
  }

  // Sets the graph's state on a thread of its own; nothing when the call has not returned by
  // deadline (it then goes on by itself, holding a reference to the graph).
  std::optional<GstStateChangeReturn> SetStateWithin(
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
  g_signal_connect(playbin, "source-setup", G_CALLBACK(OnSourceSetup), impl->state.get());
  impl->bus.reset(gst_element_get_bus(playbin));
  gst_bus_set_sync_handler(impl->bus.get(), OnBusMessage,
                           new std::shared_ptr<BusState>(impl->state), FreeBusHandlerData);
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

void MediaGraph::HoldOpeningForTest(std::function<void()> hold) {
  impl->state->holdOpening = std::move(hold);
}

void MediaGraph::SetRenderTimeoutForTest(std::chrono::milliseconds timeout) {
  impl->renderTimeout = timeout;
}

void MediaGraph::WatchOutputForTest(std::function<void(const OutputSpan&)> watch) {
  std::lock_guard lock(impl->state->watchMutex);
  impl->state->watch = std::move(watch);
}

int MediaGraph::PlaysForTest() const { return impl->state->plays; }

bool MediaGraph::IsPlayingForTest() const {
  GstState current = GST_STATE_NULL;
  gst_element_get_state(impl->playbin.get(), &current, nullptr, 0);
  return current == GST_STATE_PLAYING;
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
