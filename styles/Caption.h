#pragma once
// A picture's caption: one line at the bottom edge of the picture's own rectangle, over a
// darkened band, drawn once the picture's transition has finished. The styles that show whole
// pictures call DrawCaption after their paint; what it says comes from the picture's path and
// the date and description its header holds.

#include <string>

#include "imaging/PhotoInfo.h"
#include "platform/DC.h"
#include "styles/ShowFrame.h"

namespace styles {

// The parts flags ask for (settings::CaptionFlag), joined with " · " in the order date, folder
// name, file name without extension, description; parts the picture lacks are left out.
std::string CaptionText(int flags, const std::string& path, const imaging::PhotoInfo& info);

// The date as the user's locale (LC_TIME) names its month: "14 July 2019", "14 Juli 2019".
// Empty for no date.
std::string FormatPhotoDate(const imaging::PhotoDate& date);

// The band a caption takes at the bottom of picture: the part of picture inside the picture
// area (never over the credit strip or the banner strip), one caption line high. Empty when
// captions are off, when there is no caption font, or when that part is lower than two lines.
platform::Rect CaptionBand(const ShowFrame& frame, const platform::Rect& picture);

// Draws the caption of the picture at path into the band CaptionBand gives; returns the band
// drawn (empty when none: captions off, nothing to say, no room).
platform::Rect DrawCaption(const ShowFrame& frame, platform::DC& dc, const platform::Rect& picture,
                           const std::string& path, const imaging::PhotoInfo& info);

// The same onto an image of its own, at picture's place in it (Bouncing slides' sprite, whose
// caption moves with it).
void DrawCaptionInto(const ShowFrame& frame, platform::Image& image, const std::string& path,
                     const imaging::PhotoInfo& info);

}  // namespace styles
