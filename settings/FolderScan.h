#pragma once
// Folder scans: the picture files of one folder, and optionally of the folders below it.

#include <cstddef>
#include <string>

#include "settings/PictureList.h"

namespace settings {

enum class Subfolders { Skip, Include };

// No scan grows the list beyond this; a whole disk's worth of pictures would only cost memory.
inline constexpr size_t kMaxPictures = 100000;

// Appends every regular file matching folder + "*.jpg" (and "*.jpeg"), then "*.gif", "*.bmp",
// "*.png", "*.webp", "*.heic"/"*.heif", "*.avif", "*.tif"/"*.tiff", extensions in any case,
// each group sorted by name. The folder text is used unchanged: "/pics/" lists /pics,
// "/pics/Trip" lists the files of /pics whose names begin with "Trip". With Include, the
// subfolders (of those names) follow, depth first in sorted order; a folder met twice (a
// symbolic-link loop) and folders that cannot be read are skipped. Always true.
bool ScanFolder(PictureList& pictures, const std::string& folder,
                Subfolders subfolders = Subfolders::Skip);

// True once a scan of this process was ended by input that closes the saver (or a quit
// signal): the pictures it found are not all there are.
bool ScanEndedEarly();

}  // namespace settings
