#pragma once
// The dialog's texts, marked for translation; _() turns them into the user's language where
// they are shown. The lists' English names are also what the tests compare with.

#include "res/Translate.h"

namespace dialog {

inline constexpr const char* kTitle = N_("Noxel Screen Saver Settings");

inline constexpr const char* kSpeedNames[] = {
    // TRANSLATORS: the speeds of the show, fastest first.
    N_("Fast"),
    N_("Medium"),
    N_("Slow"),
};
inline constexpr const char* kStyleNames[] = {
    // TRANSLATORS: a style's name, as README and man page call it: kaleidoscope figures made
    // of a picture's mirrored quarters.
    N_("Kaleidoscope"),
    // TRANSLATORS: a style's name: pictures fill a grid of cells one by one.
    N_("Tiles"),
    // TRANSLATORS: a style's name: one picture after another, each held a while.
    N_("Slide Show"),
    // TRANSLATORS: a style's name: pictures at random places and sizes.
    N_("Random slides"),
    // TRANSLATORS: a style's name: a picture that bounces off the screen's edges.
    N_("Bouncing slides"),
    // TRANSLATORS: a style's name: pictures shrinking into the screen's centre.
    N_("Tunnel"),
};
inline constexpr const char* kOrderNames[] = {
    // TRANSLATORS: the order of the pictures: as the folder or collection lists them.
    N_("As listed"),
    // TRANSLATORS: the order of the pictures: every picture once per round, a new order each
    // round.
    N_("Shuffled"),
    // TRANSLATORS: the order of the pictures; "date taken" is the date the camera wrote into
    // the photo.
    N_("Date taken, oldest first"),
    // TRANSLATORS: as above, newest first.
    N_("Date taken, newest first"),
};
// The caption flags 1, 2, 4, 8 in this order.
inline constexpr const char* kCaptionNames[] = {
    // TRANSLATORS: what a picture's caption shows (check boxes): the date the photo was taken.
    N_("Date taken"),
    // TRANSLATORS: the name of the folder the picture is in.
    N_("Folder name"),
    // TRANSLATORS: the picture's file name.
    N_("File name"),
    // TRANSLATORS: the description the photo carries (written by the camera or a photo program).
    N_("Description"),
};
// The text sizes the list offers, in percent; a stored size between them is added to the list.
// 0 leaves the size to the display.
inline constexpr int kTextScales[] = {0, 100, 125, 150, 175, 200, 250, 300, 400};
inline constexpr int kSpeedCount = 3;
inline constexpr int kStyleCount = 6;
inline constexpr int kOrderCount = 4;
inline constexpr int kCaptionCount = 4;

}  // namespace dialog
