#pragma once
// Which show of how many a hosted show is. XScreenSaver runs one saver process per monitor, each
// in a window covering its monitor; like the full-screen saver's own shows, show k of n starts
// at its share of the pictures with a seed of its own, so the monitors do not show the same
// picture in lockstep.

#include <vector>

#include "platform/Monitors.h"
#include "platform/Types.h"
#include "show/ShowPlace.h"

// window: where the host's window lies on the screen; monitors: the arranged monitor list (the
// order the full-screen saver numbers its shows in). Show k of n when the window's centre lies
// on monitor k and the window is no larger than it; the one show of one otherwise (a single
// monitor, or a window spanning several, such as the root window). The shows keep the music to
// themselves: the display's music role picks the one that plays.
ShowPlace HostShowPlace(const platform::Rect& window,
                        const std::vector<platform::Monitor>& monitors);
