#pragma once
// Values given for one run on the command line. Each one that is set wins over the store's
// value of the chosen set; nothing is ever written back. All unset: the store alone decides.

#include <optional>
#include <string>

namespace settings {

struct Overrides {
  std::optional<std::string> folder;  // a folder to show instead of the store's source
  std::optional<bool> subfolders;     // scan the folder's subfolders too
  std::optional<int> style;           // ShowStyle 0..5
  std::optional<int> speed;           // speed index as stored: 0 Fast .. 3
  std::optional<int> holdSeconds;     // 1..3600
  std::optional<int> order;           // PictureOrder 0..3
  std::optional<int> minSize;         // smallest picture side in pixels, 0 = all
  std::optional<int> captions;        // CaptionFlag sum, 0 = none
  bool mute = false;

  bool operator==(const Overrides&) const = default;
};

// The overrides of this process, used by LoadSettings. Set once by the start-up code before any
// show window exists.
void SetProcessOverrides(Overrides overrides);
const Overrides& ProcessOverrides();

}  // namespace settings
