#pragma once
// Numbers stored as text are read by their leading ASCII digits only: no sign, no blanks, no
// digits at all reads as 0.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace settings {

// Saturates at UINT32_MAX instead of wrapping, so that a huge number never reads as a small
// one (a huge mute value still mutes, a huge style is still out of range). consumed, when given,
// receives the number of digits read.
uint32_t ReadLeadingNumber(std::string_view text, size_t* consumed = nullptr);

}  // namespace settings
