#pragma once
// Inside the media graph: what a MediaGraph holds, for its control (MediaGraph.cpp) and its
// test hooks (testing/GraphTestHooks.cpp). Only music/ includes this header.

#include <gst/gst.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "music/GraphState.h"
#include "music/MediaGraph.h"

namespace music {

struct GstObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, GstObjectUnref>;

// Long enough for the first plugin scan of a fresh registry and a large sound font.
constexpr auto kRenderTimeout = std::chrono::seconds(10);

struct MediaGraph::Impl {
  ElementPtr playbin;
  BusPtr bus;
  std::shared_ptr<GraphState> state = std::make_shared<GraphState>();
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

  ~Impl();

  // Takes the graph down to NULL without queueing the file again meanwhile.
  void SetNull();
  void SetAudioSink(GstElement* sink);
  // Opens the file again and prerolls it on GStreamer's threads; it plays if the caller wants.
  void StartAnew();
  // Back to the start of the file: a seek, or the file opened anew.
  void Rewind();
  // The restart thread: rewinds a looping play that ended without a successor.
  void RunRestarts();
  // Sets the graph's state on a thread of its own; nothing when the call has not returned by
  // deadline (it then goes on by itself, holding a reference to the graph).
  std::optional<GstStateChangeReturn> SetStateWithin(
      GstState target, std::chrono::steady_clock::time_point deadline);

  enum class Outcome { Ready, Failed, FailedInAudioSink };
  Outcome Preroll();
  // Like a classic render, a render queues no events: its outcome is its result.
  void SetRendering(bool on);
  bool Render(const std::string& path);
};

}  // namespace music
