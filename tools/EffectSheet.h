#pragma once
// Contact sheets of the transition effects: for each effect number, a PNG with a few of its
// intermediate steps and the end side by side, a generated picture painted over a background.

#include <string>

namespace tools {

// Writes effect-NNNN.png for every effect number into dir (which must exist).
[[nodiscard]] bool WriteEffectSheets(const std::string& dir);

}  // namespace tools
