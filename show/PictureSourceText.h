#pragma once
// What a show without pictures tells the user: where it looked, and how to choose pictures.

#include <string>

#include "settings/ShowSettings.h"

// One line, e.g. "No pictures in /home/ann/Pictures/ - noxel-saver /c chooses the pictures",
// for settings as LoadSettings left them.
std::string NoPicturesLine(const settings::ShowSettings& loaded);
