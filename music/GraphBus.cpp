// What comes back from GStreamer's threads: the pipeline's bus messages, translated into the
// graph's events, and the buffers that reach the audio output.

#include "music/GraphState.h"
#include "platform/Log.h"

namespace music {
namespace {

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

// Every message is handled on the thread that posts it and then dropped: nobody pops this bus,
// and no GLib main loop runs in the show's thread. A handler that drops a message owns it: left
// unfreed, every message (about 17 KB of them at each restart) would stay for good.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  (*static_cast<std::shared_ptr<GraphState>*>(data))->Handle(message);
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void FreeBusHandlerData(gpointer data) { delete static_cast<std::shared_ptr<GraphState>*>(data); }

GstPadProbeReturn OnOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* state = static_cast<GraphState*>(data);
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

void GraphState::RequestRestart() {
  {
    std::lock_guard lock(restartMutex);
    restartPending = true;
  }
  restartChanged.notify_all();
}

void GraphState::HandleError(GstMessage* message) {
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

void GraphState::Handle(GstMessage* message) {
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

void InstallBusHandler(GstBus* bus, const std::shared_ptr<GraphState>& state) {
  gst_bus_set_sync_handler(bus, OnBusMessage, new std::shared_ptr<GraphState>(state),
                           FreeBusHandlerData);
}

void WatchOutput(GstElement* sink, GraphState* state) {
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
    gst_pad_add_probe(pad, types, OnOutput, state, nullptr);
    gst_object_unref(pad);
  }
}

}  // namespace music
