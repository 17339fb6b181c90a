#pragma once
// Reads the show's settings from the maker's key (current user, else local machine) and builds
// the picture list from the source they name.

#include "settings/PictureList.h"
#include "settings/ShowSettings.h"

namespace settings {

inline constexpr const char* kMakerKey = "Software\\Corvane";
inline constexpr const char* kCompanionKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\plorket.exe";

// True when the show can run: pictures were found and, for a single collection, the collection
// could be read. Fields the store does not mention keep the values they are read as when absent
// (empty texts, speed factor 1, Kaleidoscope).
[[nodiscard]] bool LoadSettings(ShowSettings& settings, PictureList& pictures);

}  // namespace settings
