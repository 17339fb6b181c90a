#pragma once
// Inside the media graph: the answers of single GStreamer elements that the graph mends, each
// in a small function of FormatWorkarounds.cpp with the reason beside it.

#include <gst/gst.h>

namespace music {

// Mends the element if its factory (by name) is one that needs it; false when none applies.
bool MendFormatElement(GstElement* element, const char* factoryName);

}  // namespace music
