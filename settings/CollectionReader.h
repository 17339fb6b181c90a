#pragma once
// Where pictures come from: a folder of JPEG, GIF and BMP files, or a collection file written by
// the companion authoring application.

#include <string>

#include "settings/PictureList.h"

namespace settings {

// Appends every regular file matching folder + "*.jpg" (and "*.jpeg"), then folder + "*.gif",
// then folder + "*.bmp", extensions in any case, each group sorted by name. The folder text is
// used unchanged: "/pics/" lists /pics, "/pics/Trip" lists the files of /pics whose names begin
// with "Trip". A folder that cannot be read adds nothing. Always true.
bool ScanFolder(PictureList& pictures, const std::string& folder);

// Reads a collection file, or scans path as a folder text when its last component has no dot.
// False when the file cannot be opened as a regular file or is empty; entries naming videos or
// missing files are skipped.
bool ReadCollection(PictureList& pictures, const std::string& path);

}  // namespace settings
