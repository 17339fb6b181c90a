#include "music/testing/GraphTestHooks.h"

#include <gst/gst.h>

#include "music/GraphImpl.h"

namespace music {

void GraphTestHooks::PostError(MediaGraph& graph, const std::string& text) {
  GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, text.c_str());
  GstElement* playbin = graph.impl->playbin.get();
  gst_element_post_message(playbin, gst_message_new_error(GST_OBJECT(playbin), error, "test"));
  g_error_free(error);
}

std::vector<std::string> GraphTestHooks::SinkFactories(const MediaGraph& graph) {
  std::vector<std::string> names;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(graph.impl->playbin.get()));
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

void GraphTestHooks::HoldOpening(MediaGraph& graph, std::function<void()> hold) {
  graph.impl->state->holdOpening = std::move(hold);
}

void GraphTestHooks::SetRenderTimeout(MediaGraph& graph, std::chrono::milliseconds timeout) {
  graph.impl->renderTimeout = timeout;
}

void GraphTestHooks::WatchOutput(MediaGraph& graph, std::function<void(const OutputSpan&)> watch) {
  std::lock_guard lock(graph.impl->state->watchMutex);
  graph.impl->state->watch = std::move(watch);
}

int GraphTestHooks::Plays(const MediaGraph& graph) { return graph.impl->state->plays; }

bool GraphTestHooks::IsPlaying(const MediaGraph& graph) {
  GstState current = GST_STATE_NULL;
  gst_element_get_state(graph.impl->playbin.get(), &current, nullptr, 0);
  return current == GST_STATE_PLAYING;
}

std::string GraphTestHooks::VideoSinkFactory(const MediaGraph& graph) {
  GstElement* sink = nullptr;
  g_object_get(graph.impl->playbin.get(), "video-sink", &sink, nullptr);
  if (!sink) return {};
  GstElementFactory* factory = gst_element_get_factory(sink);
  std::string name = factory ? GST_OBJECT_NAME(factory) : "";
  gst_object_unref(sink);
  return name;
}

}  // namespace music
