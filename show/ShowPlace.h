#pragma once
// One show of several: when the full-screen saver runs a show per monitor, each runs in a
// process of its own and learns from its parent which show it is. None plays music (the saver
// plays the one music stream itself), and each starts at its own, evenly spaced place in the
// picture list, so the monitors show different pictures.

#include <string>

class CShowWnd;

struct ShowPlace {
  int index = 0;  // 0 .. count - 1
  int count = 1;
  // The saver that started the shows plays the one music; false for a host's shows (one
  // process per monitor), which share the display's music role among themselves.
  bool musicElsewhere = true;
  bool operator==(const ShowPlace&) const = default;
};

// The environment variable the parent sets for each show's process: "index/count".
inline constexpr const char* kShowPlaceVariable = "NOXEL_SHOW_PLACE";

std::string FormatShowPlace(ShowPlace place);
// A well-formed "k/n" with 0 <= k < n <= 64; anything else is the one show of one.
ShowPlace ParseShowPlace(const char* text);
// The place this process was given, read once and then removed from the environment so that
// nothing started later (the music's helpers) inherits it.
ShowPlace ProcessShowPlace();
// Makes place this process's place (a hosted show that found its monitor), before the show
// window is created.
void SetProcessShowPlace(ShowPlace place);

// Where show k of n begins in a list of pictureCount pictures: k * pictureCount / n.
int StartPicture(ShowPlace place, int pictureCount);

// Called by CShowWnd::Create once the pictures are loaded and the random generator is seeded:
// a show of several drops the music file (unless no saver plays it for the shows); one after
// the first is also seeded apart, and its
// frame counter and the styles' cursors move to its start picture. The one show of one is left
// exactly as it was.
void ApplyShowPlace(CShowWnd& wnd, ShowPlace place);
