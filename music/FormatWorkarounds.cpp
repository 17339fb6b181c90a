// The per-format workarounds: probes on the pads of single parsers whose answers GStreamer's
// other elements cannot live with. Each mends one answer and says why.

#include "music/FormatWorkarounds.h"

#include <cstring>

namespace music {
namespace {

bool IsQuery(GstPadProbeInfo* info, GstQueryType type) {
  return (info->type & GST_PAD_PROBE_TYPE_PUSH) &&
         GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == type;
}

GstFormat DurationFormat(GstPadProbeInfo* info) {
  GstFormat format = GST_FORMAT_UNDEFINED;
  gst_query_parse_duration(GST_PAD_PROBE_INFO_QUERY(info), &format, nullptr);
  return format;
}

void ProbeQueries(GstElement* element, const char* padName, GstPadProbeCallback probe) {
  if (GstPad* pad = gst_element_get_static_pad(element, padName)) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, probe, nullptr, nullptr);
    gst_object_unref(pad);
  }
}

// aiffparse, asked how it may read, hears "pushed to only". In pull mode it starts its own
// streaming thread the moment decodebin brings it to PAUSED, while decodebin links its output
// (an always pad with raw caps) only after that state change: now and then its first buffer
// found nothing linked, and the render or the next play of a loop failed (not-linked). Pushed
// to, it gets its data from the type finder's thread, which is the one that links it first.
GstPadProbeReturn AnswerPushOnly(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (!IsQuery(info, GST_QUERY_SCHEDULING)) return GST_PAD_PROBE_OK;
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
  gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
  return GST_PAD_PROBE_HANDLED;
}

// aiffparse answers a duration query in samples with its length in bytes, which GStreamer
// reports as a critical fault at every play; the query is refused before it gets there.
GstPadProbeReturn RefuseDurationInSamples(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (!IsQuery(info, GST_QUERY_DURATION)) return GST_PAD_PROBE_OK;
  const GstFormat format = DurationFormat(info);
  if (format == GST_FORMAT_TIME || format == GST_FORMAT_BYTES) return GST_PAD_PROBE_OK;
  return GST_PAD_PROBE_DROP;
}

// midiparse answers a duration query in any format with its length in time, which GStreamer
// reports as a critical fault; playbin asks in bytes and in samples at every end of a looping
// play. Only time is answered, as before; the other formats are refused before they get there.
GstPadProbeReturn RefuseDurationOtherThanTime(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (!IsQuery(info, GST_QUERY_DURATION)) return GST_PAD_PROBE_OK;
  return DurationFormat(info) == GST_FORMAT_TIME ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void MendAiffParse(GstElement* element) {
  ProbeQueries(element, "sink", AnswerPushOnly);
  ProbeQueries(element, "src", RefuseDurationInSamples);
}

void MendMidiParse(GstElement* element) {
  ProbeQueries(element, "src", RefuseDurationOtherThanTime);
}

}  // namespace

bool MendFormatElement(GstElement* element, const char* factoryName) {
  if (std::strcmp(factoryName, "aiffparse") == 0) {
    MendAiffParse(element);
    return true;
  }
  if (std::strcmp(factoryName, "midiparse") == 0) {
    MendMidiParse(element);
    return true;
  }
  return false;
}

}  // namespace music
