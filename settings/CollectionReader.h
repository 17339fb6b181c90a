#pragma once
// Where pictures come from: a folder of picture files, or a collection file written by the
// companion authoring application.

#include <string>

#include "settings/FolderScan.h"
#include "settings/PictureList.h"

namespace settings {

// Reads a collection file, or scans path as a folder (with or without its trailing "/") when it
// names an existing folder, or as a folder text when its last component has no dot. False when
// the file cannot be opened as a regular file or is empty; entries naming videos or missing
// files are skipped. subfolders applies to the folder scans.
bool ReadCollection(PictureList& pictures, const std::string& path,
                    Subfolders subfolders = Subfolders::Skip);

}  // namespace settings
