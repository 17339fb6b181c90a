#pragma once
// Inside the media graph: what playbin may plug and where its sound goes. The music is a local
// file's sound: no source but the file source on a regular file, nothing that fetches from the
// network, no picture ever decoded or shown; the sound goes to NOXEL_AUDIO_SINK or the desktop's
// default output.

#include <gst/gst.h>

#include <string>

#include "music/GraphState.h"

namespace music {

// playbin's flag bits; the enum lives inside the plugin, not in a public header.
constexpr guint kPlayFlagVideo = 1u << 0;
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagText = 1u << 2;
constexpr guint kPlayFlagVis = 1u << 3;
constexpr guint kPlayFlagSoftVolume = 1u << 4;
constexpr guint kPictureFlags = kPlayFlagVideo | kPlayFlagText | kPlayFlagVis;

// Gives playbin a video sink that shows nothing, renders sound only, and watches every element
// and source it makes (refusing the ones above, mending the formats that need it).
void ApplySourcePolicy(GstElement* playbin, GraphState* state);
// The General MIDI font: NOXEL_SOUNDFONT when set (even when it names nothing, so that a missing
// font can be provoked), else Debian's GM font; empty leaves the choice to the MIDI decoder.
std::string ChooseSoundFont();
// NOXEL_AUDIO_SINK (a sink description for tests and headless use), else the desktop's default.
GstElement* MakeAudioSink();
// A sink that hears nothing at the pace of a real one.
GstElement* MakeSilentAudioSink();

}  // namespace music
