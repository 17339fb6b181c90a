#pragma once
// Our filter graph: one GStreamer playbin that decodes a music file on its own threads and plays
// it on the default audio output (or on the sink that NOXEL_AUDIO_SINK describes). Every call is
// made from one thread, the show's; the graph talks back only through the notify function, which
// a GStreamer thread calls once for every event it queues. No GStreamer type leaks out of here.

#include <functional>
#include <memory>
#include <string>

#include "music/MediaEvent.h"

namespace music {

class MediaGraph {
 public:
  // Null when GStreamer cannot be initialised or has no playbin.
  [[nodiscard]] static std::unique_ptr<MediaGraph> Create();
  // Stops playback and frees everything; notify is not called once this has returned.
  ~MediaGraph();
  MediaGraph(const MediaGraph&) = delete;
  MediaGraph& operator=(const MediaGraph&) = delete;

  // Called from a GStreamer thread once for every queued event. It may call GetEvent, nothing else.
  void SetNotify(std::function<void()> notify);
  // Builds the decoding chain for the file and brings it to the paused state, waiting (at most
  // ten seconds, however the file behaves) for the outcome: false when the path is not a regular
  // file, is empty, cannot be played, or would make the graph fetch anything from the network.
  [[nodiscard]] bool RenderFile(const std::string& path);
  // A looping graph plays its file again from the start at every end by itself, on GStreamer's
  // thread and without a gap; each end still queues EC_COMPLETE, with kPlayingAgain. Off by
  // default: then each end queues EC_COMPLETE with kStoppedAtEnd and the graph waits.
  void SetLooping(bool on);
  // False when the graph holds no rendered file or refuses to run.
  [[nodiscard]] bool Run();
  // Back to the paused state, so that a later SetPositionSeconds and Run play again.
  void Stop();
  // A flushing seek; the next Run plays from there. A rewind to 0 after an end starts the file
  // anew at the next Run instead (some formats accept that seek and then end at once).
  void SetPositionSeconds(double seconds);
  // The oldest queued event, without waiting; false when none is queued.
  [[nodiscard]] bool GetEvent(long& code, long& param1, long& param2);
  // Keeps any video output off for good. Video is never rendered anyway: the video sink is a
  // fakesink and the graph renders sound only.
  void HideVideo();

 private:
  // The tests' view inside (music/testing/GraphTestHooks.h, linked by the tests only).
  friend class GraphTestHooks;
  struct Impl;
  explicit MediaGraph(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};

}  // namespace music
