#pragma once
// The events a media graph hands out, with the classic event-code numbers.

namespace music {

// Playback reached the end of the file. param1 says what the graph did then: kStoppedAtEnd
// (it waits to be rewound and run again) or kPlayingAgain (a looping graph already plays the
// file again from its start). param2 is 0.
constexpr long EC_COMPLETE = 1;
// Playback was ended by the user. Never queued by our graph; kept for its number.
constexpr long EC_USERABORT = 2;
// Playback stopped on an error. param1 is the error's code within its domain, param2 is 0.
constexpr long EC_ERRORABORT = 3;
// The graph changed state. param1 is the new state: 0 stopped, 1 paused, 2 running.
constexpr long EC_STATE_CHANGE = 0x32;

// EC_COMPLETE's param1.
constexpr long kStoppedAtEnd = 0;
constexpr long kPlayingAgain = 1;

struct MediaEvent {
  long code = 0;
  long param1 = 0;
  long param2 = 0;
};

// Completion and error abort are never dropped from a full queue; the caller relies on them.
constexpr bool IsEssentialEvent(long code) { return code == EC_COMPLETE || code == EC_ERRORABORT; }

}  // namespace music
