#pragma once
// Inside the media graph: the state that GStreamer's threads share with the graph. The bus
// handler, the signal handlers and the pad probes all get this object; the bus handler holds a
// reference of its own, so a message still being handled while the graph goes away finds it
// alive. Only music/ includes this header.

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "music/EventQueue.h"
#include "music/OutputSpan.h"

namespace music {

struct GraphState {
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
  void RequestRestart();

  // A test's watch of the output.
  std::mutex watchMutex;
  std::function<void(const OutputSpan&)> watch;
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

  // Translates one bus message (GraphBus.cpp).
  void Handle(GstMessage* message);
  void HandleError(GstMessage* message);
  // Fails the render or the play with an error from the element (SourcePolicy.cpp).
  void Refuse(GstElement* element, const char* what);
};

// Hands every message of the pipeline's bus to the state's Handle on the posting thread.
void InstallBusHandler(GstBus* bus, const std::shared_ptr<GraphState>& state);
// Counts the buffers that reach the sink and feeds the state's watch.
void WatchOutput(GstElement* sink, GraphState* state);

}  // namespace music
