#pragma once
// The tests' view inside a MediaGraph: what the graph hears and does that its callers never need
// to see. Only the tests link it (noxel_music_testing); the show uses music/MediaGraph.h alone.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "music/MediaGraph.h"
#include "music/OutputSpan.h"

namespace music {

class GraphTestHooks {
 public:
  // Posts an error on the graph's bus, as a failing element would.
  static void PostError(MediaGraph& graph, const std::string& text);
  // The factory names of every sink element inside the graph.
  static std::vector<std::string> SinkFactories(const MediaGraph& graph);
  // The factory name of the video sink the graph was given.
  static std::string VideoSinkFactory(const MediaGraph& graph);
  // What reaches the audio output, buffer by buffer. Called on GStreamer's thread.
  static void WatchOutput(MediaGraph& graph, std::function<void(const OutputSpan&)> watch);
  // Plays since the last render (1 during the first play).
  static int Plays(const MediaGraph& graph);
  // True while the pipeline is in the playing state.
  static bool IsPlaying(const MediaGraph& graph);
  // Called when the graph sets up a file's source, inside the state change that opens it; a
  // hook that blocks stands for GStreamer holding that state change.
  static void HoldOpening(MediaGraph& graph, std::function<void()> hold);
  // The longest a render waits for the file's opening and first sound (normally ten seconds).
  static void SetRenderTimeout(MediaGraph& graph, std::chrono::milliseconds timeout);
};

}  // namespace music
