// What playbin may plug and where its sound goes: the handlers of playbin's element-setup and
// source-setup, decodebin's autoplug-select, uridecodebin's new pads, and the choice of sinks.

#include "music/SourcePolicy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "music/FormatWorkarounds.h"
#include "platform/Log.h"

namespace music {
namespace {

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
                static_cast<GraphState*>(data)->path.c_str(), GST_OBJECT_NAME(factory));
  return kAutoplugSkip;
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
    static_cast<GraphState*>(data)->soundSeen = true;
    return;
  }
  auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
  gst_pad_add_probe(pad, types, DropData, nullptr, nullptr);
}

// Called for every element added anywhere inside playbin, before it leaves the NULL state.
void OnElementSetup(GstElement*, GstElement* element, gpointer data) {
  auto* state = static_cast<GraphState*>(data);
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
  } else {
    (void)MendFormatElement(element, name);
  }
}

// playbin's own source, made for each play: only the file source, and only on a regular file.
void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
  auto* state = static_cast<GraphState*>(data);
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

}  // namespace

void GraphState::Refuse(GstElement* element, const char* what) {
  platform::Log("music: %s: refused %s (%s): the music must be a local file", path.c_str(),
                GST_OBJECT_NAME(element), what);
  GError* error = g_error_new(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED,
                              "%s would read from outside the local file", what);
  gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(element), error, what));
  g_error_free(error);
}

void ApplySourcePolicy(GstElement* playbin, GraphState* state) {
  // Left to itself playbin picks a video sink that opens a window of its own, or without a display
  // probes a framebuffer sink that can crash; pictures are never shown, so they go nowhere.
  GstElement* videoSink = gst_element_factory_make("fakesink", "hidden-video-sink");
  if (videoSink) g_object_set(playbin, "video-sink", videoSink, nullptr);
  g_object_set(playbin, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
  g_signal_connect(playbin, "element-setup", G_CALLBACK(OnElementSetup), state);
  g_signal_connect(playbin, "source-setup", G_CALLBACK(OnSourceSetup), state);
}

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

}  // namespace music
