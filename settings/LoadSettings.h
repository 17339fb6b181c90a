#pragma once
// Reads the show's settings from the maker's key (current user, else local machine) and builds
// the picture list from the source they name.

#include <cstdint>

#include "settings/Overrides.h"
#include "settings/PictureList.h"
#include "settings/SettingsStore.h"
#include "settings/ShowSettings.h"

namespace settings {

// The text scale a stored "SSTS" number gives: 0 (no digits, or 0) leaves it to the display;
// any other value is held to 100..400 percent.
int TextScaleSetting(uint32_t stored);

// True when the show can run: pictures were found and, for a single collection, the collection
// could be read. Values the store does not hold read as absent: empty texts, speed factor 1,
// Kaleidoscope. Without the key, or without a picture source in the single set, the pictures
// come from the user's Pictures folder (DefaultPicturesFolder); without the key its subfolders
// are scanned too, as the dialog's first save would store.
// The process's overrides (ProcessOverrides) win over the store's values.
[[nodiscard]] bool LoadSettings(ShowSettings& settings, PictureList& pictures);
[[nodiscard]] bool LoadSettings(ShowSettings& settings, PictureList& pictures,
                                const Overrides& overrides);

}  // namespace settings
