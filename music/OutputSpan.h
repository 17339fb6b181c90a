#pragma once
// One buffer that reached the audio output, as a watch of the output sees it.

namespace music {

struct OutputSpan {
  // The buffer's span in running time, in seconds.
  double start = 0;
  double end = 0;
  // The first buffer of a new play of the file.
  bool newPlay = false;
  // The first buffer after the graph rewound the file (its running time starts again there).
  bool rewound = false;
};

}  // namespace music
