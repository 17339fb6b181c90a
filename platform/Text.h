#pragma once
// Text output and measurement for device contexts, on Pango and cairo.

#include <string>
#include <string_view>

#include "platform/Font.h"
#include "platform/Image.h"
#include "platform/Region.h"

namespace platform {

// Draws text with its character cell's top-left corner at (x, y) (the corner turns with the
// escapement), clipped to clip. When opaque, the cell is first filled with background.
// Text is UTF-8; bytes that are not valid UTF-8 are read as Latin-1.
void DrawText(Image& target, const Region& clip, const Font& font, int x, int y,
              std::string_view text, Color foreground, bool opaque, Color background);

// One line of text over a darkened band, for a caption on a photo: band is first covered with
// black at shade / 255 opacity, then the text is drawn from padding inside the band's left edge,
// centred in its height and ellipsized at its end so that it ends padding inside the right edge.
// Everything is clipped to clip and to the band.
void DrawTextBand(Image& target, const Region& clip, const Font& font, const Rect& band,
                  int padding, std::string_view text, Color foreground, uint8_t shade);

// The text as UTF-8 for the toolkits: valid UTF-8 is kept and every other byte is read as
// Latin-1, so that each byte still shows as a character. NUL bytes are dropped.
std::string ToUtf8(std::string_view text);

// Size of the text's cell before any escapement is applied.
Size MeasureText(const Font& font, std::string_view text);

}  // namespace platform
