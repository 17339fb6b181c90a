#pragma once
// Decoding off the window thread. One worker per process, at the lowest priority, decodes the
// picture a style names as its next into the picture cache while the current one is held or
// moving, so that the style's own load finds it ready. A decode the window thread needs now
// (the first picture, a changed file, a guess the worker did not make) runs on a thread of its
// own while the window thread waits, watching for input that ends the show: a close never
// waits for a decode, whatever the file holds. Pictures come out the same either way; only
// when they are decoded changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Image.h"

namespace imaging {

// What a style will ask of a picture whose upright size is given: a decode covering
// width x height, and with kept, its ResampleKept to exactly that size.
struct AheadNeed {
  int width = 0;
  int height = 0;
  bool kept = false;
};
using AheadPlan = std::function<AheadNeed(int width, int height)>;

// Names the picture requester (one show) loads next. A newer request of the same requester
// replaces one still waiting. keep: a picture the style still comes back to, which the
// worker's decode must not push out of the cache; when the two do not fit its bound together,
// the worker leaves the picture to the style's own load.
void DecodeAhead(const void* requester, const std::string& path, AheadPlan plan,
                 const std::string& keep = {});
// Input ends the show: the worker's decode for requester gives way at once and its waiting
// request goes; null: every show's.
void AbandonDecodeAhead(const void* requester = nullptr);
// On (the default) unless NOXEL_DECODE_AHEAD=0; off, no picture is decoded ahead (decodes
// the window thread needs still run off it). Tests compare the two.
bool DecodeAheadEnabled();
void SetDecodeAheadEnabled(bool enabled);

// On the window thread: waits while the worker decodes path. False when the wait gave way to
// input that ends the show.
[[nodiscard]] bool AwaitDecodeAhead(const std::string& path);

// Runs decode and gives its result. On the window thread it runs on a thread of its own while
// this one waits; when input that ends the show arrives first, the decode is told to give way
// (platform::WorkInterrupted holds on its thread), *interrupted is set and the result is null
// at once, whether or not the decode has stopped yet. Elsewhere it runs in place.
std::unique_ptr<platform::Image> DecodeOffWindowThread(
    const std::string& path, std::function<std::unique_ptr<platform::Image>()> decode,
    bool* interrupted);

// Since the process started: pictures the worker decoded into the cache, requests it found
// done already, requests it left to the style (too large beside the kept picture, or not
// usable), decodes it gave up for a close; and the window thread's loads that waited for it.
struct DecodeAheadCounts {
  int64_t prepared = 0;
  int64_t alreadyCached = 0;
  int64_t leftToStyle = 0;
  int64_t abandoned = 0;
  int64_t awaited = 0;
  int64_t offWindowThread = 0;  // decodes the window thread handed to a thread of their own
};
DecodeAheadCounts DecodeAheadCountsSoFar();
// The file the worker decodes now; empty while it waits for a request.
std::string DecodeAheadBusyPath();

}  // namespace imaging
