#pragma once
// The Pango state that Font.cpp and Text.cpp share. Pango objects must not be used from two
// threads at once (the banner draws on the timer thread while the window thread paints), so
// every use holds TextMutex(). Lock order: a surface's mutex before this one, never after.

#include <pango/pangocairo.h>

#include <mutex>

namespace platform::detail {

std::mutex& TextMutex();
// The font map all text uses; null when Pango cannot start. Caller holds TextMutex().
PangoFontMap* TextFontMap();
// A context with the layer's font options and an untransformed matrix, for measuring.
// Caller holds TextMutex().
PangoContext* MeasureContext();
// A fresh context with the layer's font options; the caller unrefs it.
PangoContext* NewTextContext();

}  // namespace platform::detail
